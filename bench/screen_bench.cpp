// Redraw and scan-out costs, each next to a plain memcpy of the same bytes
// measured in the same run. Buffers are touched once before timing, so the
// figures exclude first touch of fresh memory.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "screen/catalogue.h"
#include "screen/drawing.h"
#include "screen/modes.h"

namespace {

// Brings the card up with no display, then sets the mode before asking for the screen pointer.
// CurrentMode and ScreenBase are globals shared by the drawing benchmarks, so each one calls this
// first, outside its timed loop.
void Enter(int mode) {
    setenv("TESSALY_DISPLAY", "none", 1);
    AdapterInit();
    OpenScreenDevice();
    SetMode(static_cast<uint16_t>(mode));
    CurrentMode = mode;
    ScreenBase = GetScreenPointer();
}

void MemcpyBaseline(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as dead
        // work.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
// One size for each benchmark below, in order: 1,310,720, 1,440,000 and 5,242,880 bytes. A changed
// picture size there needs the same change here.
BENCHMARK(MemcpyBaseline)->Arg(1280 * 1024)->Arg(800 * 600 * 3)->Arg(1280 * 1024 * 4);

void PutBlock8FullScreen1280(benchmark::State &state) {
    Enter(12);
    std::vector<uint8_t> picture(1280 * 1024, 7);
    for (auto _ : state) {
        PutBlock8(ScreenBase, 0, 0, 1280, 1024, 0, 1280, picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 1024);
}
BENCHMARK(PutBlock8FullScreen1280);

void PutBlock24FullScreen800(benchmark::State &state) {
    Enter(18);
    std::vector<uint8_t> picture(800 * 600 * 3, 7);
    for (auto _ : state) {
        // Widths are passed in pixels: 800 here, though a row of the picture takes 2400 bytes.
        PutBlock24(ScreenBase, 0, 0, 800, 600, 0, 800, picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 800 * 600 * 3);
}
BENCHMARK(PutBlock24FullScreen800);

void ScanOut1280x1024x8(benchmark::State &state) {
    Enter(12);
    std::vector<uint32_t> texture(1280 * 1024, 0);
    for (auto _ : state) {
        AdapterScanOut(texture.data(), 1280, 0, 1024);
        benchmark::DoNotOptimize(texture.data());
    }
    // Counts the 32-bit pixels written, not the 8-bit screen read, hence four bytes a pixel.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 1024 * 4);
}
BENCHMARK(ScanOut1280x1024x8);

} // namespace
