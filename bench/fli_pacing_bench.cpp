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
#include "platform/trace.h"
#include "screen/catalogue.h"
#include "screen/modes.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes &b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Frames 0 to 10, each setting colour 0 to a new value.
std::string PacedFile(uint16_t speed) {
    Bytes frames;
    for (int f = 0; f <= 10; ++f) {
        Bytes chunk;
        Put32(chunk, 6 + 2 + 2 + 3 + 1);
        Put16(chunk, 11);
        Put16(chunk, 1);    // one packet
        chunk.push_back(0); // skip none
        chunk.push_back(1); // one colour
        chunk.push_back(static_cast<uint8_t>(f));
        chunk.push_back(0);
        chunk.push_back(0);
        chunk.push_back(0); // pad: the data has an odd length
        Put32(frames, static_cast<uint32_t>(16 + chunk.size()));
        Put16(frames, 0xF1FA);
        Put16(frames, 1);
        frames.resize(frames.size() + 8, 0);
        frames.insert(frames.end(), chunk.begin(), chunk.end());
    }
    Bytes file;
    Put32(file, static_cast<uint32_t>(128 + frames.size()));
    Put16(file, 0xAF11);
    Put16(file, 10);
    Put16(file, 320);
    Put16(file, 200);
    Put16(file, 8);
    Put16(file, 0);
    Put16(file, speed);
    file.resize(128, 0);
    file.insert(file.end(), frames.begin(), frames.end());
    std::string path = "/tmp/tessaly-pacing-" + std::to_string(getpid()) + ".fli";
    FILE *out = fopen(path.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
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
