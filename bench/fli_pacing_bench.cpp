// Frame pacing of the FLI player as the viewer runs it: a file whose header
// asks for 5/70 s a frame (14 frames a second) is played through PlayFLI for
// two seconds, and the frames are counted by the palette loads they make
// (every frame carries one colour chunk). The figure is the measured rate
// against the file's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "anim/fli.h"
#include "platform/card/trace.h"
#include "screen/catalogue.h"
#include "screen/modes.h"
#include "tests/support/fli_fixtures.h"
#include "tests/support/test_files.h"

namespace {

// Frames 0 to 10, each setting colour 0 to a new value.
std::string PacedFile(uint16_t speed) {
    std::vector<FliBytes> frames;
    for (int f = 0; f <= 10; ++f) {
        FliBytes colour = FliColourData({{0, {static_cast<uint8_t>(f), 0, 0}}});
        frames.push_back(FliFrame({FliChunk(11, colour)}));
    }
    std::string path = "/tmp/tessaly-pacing-" + std::to_string(getpid()) + ".fli";
    WriteFileBytes(path, FliFile(frames, speed));
    return path;
}

void BM_PacedPlaybackSpeed5(benchmark::State &state) {
    setenv("TESSALY_DISPLAY", "none", 1);
    setenv("TESSALY_KEYS", "wait:2000,esc", 1);
    CurrentMode = 5;
    ScreenHeight = 200;
    std::vector<uint8_t> window(65536, 0);
    std::string path = PacedFile(5);
    for (auto _ : state) {
        StartTrace();
        auto start = std::chrono::steady_clock::now();
        PlayFLI(path.c_str(), window.data(), 1);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        StopTrace();
        int frames = 0;
        for (const TraceEvent &e : TraceEvents())
            frames += e.kind == TracePortWrite && e.a == 0x3C8 && e.b == 0;
        state.counters["frames_per_second"] = frames / seconds;
        state.counters["ratio_to_file_rate"] = frames / seconds / (70.0 / 5);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_PacedPlaybackSpeed5)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
