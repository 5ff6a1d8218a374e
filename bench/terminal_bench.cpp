// One full terminal frame: the scan-out of a 1280 x 1024 screen drawn with
// chafa as true-colour symbols for a terminal of 200 x 60 cells (150 x 60 of
// them used, the picture's aspect kept), into a memory buffer. Its peer in
// the same run is chafa's own command-line tool drawing the same picture,
// as a PPM file, at the same size to /dev/null; the tool's figure includes
// its start and the reading of the file, so the tool is also timed on a
// 1 x 1 picture to show what those cost. Buffers are reused: after the first
// iteration no figure includes first touch of fresh memory.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/ports.h"
#include "platform/card/scan_out.h"
#include "platform/host/terminal_draw.h"

namespace {

constexpr int Width = 1280, Height = 1024;
const TerminalGeometry Terminal{200, 60, DefaultCellWidth, DefaultCellHeight};
double frameSeconds = 0; // our figure, for the ratio reported with the tool's

// A photo-like screen: smooth shapes with some grain, through a palette of
// hues, in the 1280 x 1024 256-colour mode.
void FillScreen() {
    setenv("TESSALY_DISPLAY", "none", 1);
    setenv("TERM", "xterm-256color", 1); // true colour, as the tool is told below
    AdapterInit();
    AdapterSetMode(true, 8, Width, Height);
    AdapterPortWrite(0x3C8, 0);
    for (int i = 0; i < 256; ++i) {
        AdapterPortWrite(0x3C9, static_cast<uint8_t>(32 + 31 * std::sin(i * 0.05)));
        AdapterPortWrite(0x3C9, static_cast<uint8_t>(32 + 31 * std::sin(i * 0.07 + 2)));
        AdapterPortWrite(0x3C9, static_cast<uint8_t>(32 + 31 * std::sin(i * 0.11 + 4)));
    }
    uint32_t seed = 12345;
    const uint32_t bytes = Width * Height;
    for (uint32_t bank = 0; bank * 65536 < bytes; ++bank) {
        AdapterSelectBank(bank);
        for (uint32_t i = 0; i < 65536 && bank * 65536 + i < bytes; ++i) {
            uint32_t at = bank * 65536 + i;
            double x = at % Width, y = at / Width;
            seed = seed * 1103515245 + 12345;
            double v = 128 + 60 * std::sin(x / 90) * std::cos(y / 70) +
                       40 * std::sin((x + y) / 37) + ((seed >> 16) % 17) - 8;
            Adapter.window[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
}

void WritePpm(const std::string &path, const uint32_t *pixels, int width, int height) {
    FILE *out = fopen(path.c_str(), "wb");
    if (!out) return;
    fprintf(out, "P6\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height; ++i) {
        uint8_t rgb[3] = {uint8_t(pixels[i] >> 16), uint8_t(pixels[i] >> 8), uint8_t(pixels[i])};
        fwrite(rgb, 1, 3, out);
    }
    fclose(out);
}

void TerminalFrame1280x1024Symbols(benchmark::State &state) {
    FillScreen();
    std::vector<uint32_t> frame(size_t{Width} * Height);
    std::string out;
    out.reserve(size_t{1} << 20);
    for (auto _ : state) {
        out.clear();
        AdapterScanOut(frame.data(), Width, 0, Height);
        TerminalForgetCells(); // every cell worked out again, as for a new picture
        TerminalDrawFrame(frame.data(), Width, Height, Terminal, TerminalSymbols, true, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(out.size());
    auto start = std::chrono::steady_clock::now();
    const int repeats = 5;
    for (int i = 0; i < repeats; ++i) {
        out.clear();
        AdapterScanOut(frame.data(), Width, 0, Height);
        TerminalForgetCells();
        TerminalDrawFrame(frame.data(), Width, Height, Terminal, TerminalSymbols, true, &out);
    }
    frameSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}
BENCHMARK(TerminalFrame1280x1024Symbols)->Unit(benchmark::kMillisecond)->UseRealTime();

// chafa's tool on the same picture (argument 1) or on a 1 x 1 picture (0).
void ChafaTool(benchmark::State &state) {
    if (system("command -v chafa >/dev/null 2>&1") != 0) {
        state.SkipWithError("chafa's tool is not installed (apt-get install chafa)");
        return;
    }
    bool whole = state.range(0) == 1;
    FillScreen();
    std::vector<uint32_t> frame(size_t{Width} * Height);
    AdapterScanOut(frame.data(), Width, 0, Height);
    std::string path = std::string(P_tmpdir) + "/tessaly-terminal-bench-" +
                       std::to_string(getpid()) + (whole ? "-whole.ppm" : "-dot.ppm");
    WritePpm(path, frame.data(), whole ? Width : 1, whole ? Height : 1);
    std::string command =
        "TERM=xterm-256color chafa --format symbols --colors full --size 200x60 " + path +
        " > /dev/null";
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (system(command.c_str()) != 0) {
            state.SkipWithError("chafa failed");
            break;
        }
    }
    double toolSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        std::max<double>(1, static_cast<double>(state.iterations()));
    remove(path.c_str());
    // Our frame's time as a share of the tool's, both from this run.
    if (whole && frameSeconds > 0) state.counters["frame_over_tool"] = frameSeconds / toolSeconds;
}
BENCHMARK(ChafaTool)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
