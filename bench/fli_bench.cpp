// Frames decoded per second by the FLI player, on an animation made of byte
// run frames and on one made of line delta frames, against ffmpeg's flic
// decoder on the same files in the same run (ffmpeg's start-up taken out by
// timing a one-frame run and subtracting it). Pacing is off: the files'
// speed is 0 and the player's steps are driven directly. The player's 64 KB
// window is touched before timing starts (no first-touch cost included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "anim/fli.h"
#include "screen/catalogue.h"
#include "screen/modes.h"
#include "tests/support/fli_fixtures.h"
#include "tests/support/test_files.h"

namespace {

constexpr int Width = 320, Height = 200;
constexpr int Frames = 400; // frames 0 to N, the last being the ring frame

using Bytes = std::vector<uint8_t>;

uint32_t seed = 2024;
uint32_t Random(uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
}

Bytes Palette() {
    Bytes rgb;
    for (int i = 0; i < 768; ++i)
        rgb.push_back(static_cast<uint8_t>(i * 7 % 64));
    return FliChunk(11, FliColourData({{0, rgb}}));
}

// A whole picture as byte runs: per line, runs of 3 to 40 pixels between
// copies of 1 to 12 pixels, as dithered and flat areas alternate.
Bytes ByteRunFrame() {
    Bytes data;
    for (int y = 0; y < Height; ++y) {
        const size_t countAt = data.size();
        data.push_back(0);
        int packets = 0;
        for (int x = 0; x < Width; ++packets) {
            const int left = Width - x;
            if (packets % 2 == 0) {
                const int n = std::min<int>(left, 3 + static_cast<int>(Random(38)));
                data.push_back(static_cast<uint8_t>(n));
                data.push_back(static_cast<uint8_t>(Random(256)));
                x += n;
            } else {
                const int n = std::min<int>(left, 1 + static_cast<int>(Random(12)));
                data.push_back(static_cast<uint8_t>(-n));
                for (int i = 0; i < n; ++i)
                    data.push_back(static_cast<uint8_t>(Random(256)));
                x += n;
            }
        }
        data[countAt] = static_cast<uint8_t>(packets);
    }
    return FliChunk(15, data);
}

// Every line changed: per line, 6 packets of a skip and either a copy of
// 1 to 20 pixels or a run of 2 to 30, all inside the line.
Bytes LineDeltaFrame() {
    Bytes data;
    PutLE16(data, 0);
    PutLE16(data, Height);
    for (int y = 0; y < Height; ++y) {
        data.push_back(6);
        for (int p = 0; p < 6; ++p) {
            data.push_back(static_cast<uint8_t>(Random(3)));
            if (p % 2 == 0) {
                const int n = 1 + static_cast<int>(Random(20));
                data.push_back(static_cast<uint8_t>(n));
                for (int i = 0; i < n; ++i)
                    data.push_back(static_cast<uint8_t>(Random(256)));
            } else {
                data.push_back(static_cast<uint8_t>(-(2 + static_cast<int>(Random(29)))));
                data.push_back(static_cast<uint8_t>(Random(256)));
            }
        }
    }
    return FliChunk(12, data);
}

std::string WriteAnimation(const char *name, bool deltas) {
    std::vector<Bytes> frames;
    for (int k = 0; k < Frames; ++k)
        frames.push_back(k == 0   ? FliFrame({Palette(), ByteRunFrame()})
                         : deltas ? FliFrame({LineDeltaFrame()})
                                  : FliFrame({ByteRunFrame()}));
    const Bytes file = FliFile(frames, 0); // speed 0: no pacing
    const std::string path = "/tmp/tessaly-bench-" + std::to_string(getpid()) + "-" + name + ".fli";
    FILE *out = fopen(path.c_str(), "wb");
    if (!out || fwrite(file.data(), 1, file.size(), out) != file.size()) abort();
    fclose(out);
    static std::vector<std::string> written;
    if (written.empty())
        atexit([] {
            for (const std::string &p : written)
                std::remove(p.c_str());
        });
    written.push_back(path);
    return path;
}

const std::string &ByteRunFile() {
    static const std::string path = WriteAnimation("byterun", false);
    return path;
}

const std::string &LineDeltaFile() {
    static const std::string path = WriteAnimation("linedelta", true);
    return path;
}

void PlayerFrames(benchmark::State &state, const std::string &path) {
    CurrentMode = 5;
    ScreenHeight = 200;
    std::vector<uint8_t> window(65536, 1);
    FliPlayback playback;
    if (!OpenFliPlayback(&playback, path.c_str())) {
        state.SkipWithError("cannot open the animation");
        return;
    }
    for (auto _ : state) {
        if (!ShowNextFliFrame(&playback, window.data())) {
            state.SkipWithError("playback ended");
            break;
        }
        benchmark::DoNotOptimize(window.data());
    }
    CloseFliPlayback(&playback);
    state.SetItemsProcessed(state.iterations());
}

double SecondsToRun(const std::string &command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}

// ffmpeg decoding the whole file, less a run that decodes one frame.
void FfmpegFrames(benchmark::State &state, const std::string &path) {
    if (system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const std::string base = "ffmpeg -v error -nostdin -threads 1 -i '" + path + "' ";
    double whole = 0;
    for (auto _ : state) {
        const double all = SecondsToRun(base + "-f null - </dev/null");
        const double one = SecondsToRun(base + "-frames:v 1 -f null - </dev/null");
        if (all < 0 || one < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        whole += all;
        state.SetIterationTime(std::max(all - one, 1e-6) / (Frames - 1));
    }
    state.SetItemsProcessed(state.iterations());
    if (state.iterations() > 0)
        state.counters["with_startup_fps"] = Frames * state.iterations() / whole;
}

void BM_PlayerByteRun(benchmark::State &state) {
    PlayerFrames(state, ByteRunFile());
}
void BM_FfmpegByteRun(benchmark::State &state) {
    FfmpegFrames(state, ByteRunFile());
}
void BM_PlayerLineDelta(benchmark::State &state) {
    PlayerFrames(state, LineDeltaFile());
}
void BM_FfmpegLineDelta(benchmark::State &state) {
    FfmpegFrames(state, LineDeltaFile());
}

BENCHMARK(BM_PlayerByteRun);
BENCHMARK(BM_FfmpegByteRun)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PlayerLineDelta);
BENCHMARK(BM_FfmpegLineDelta)->UseManualTime()->Iterations(5);

} // namespace
