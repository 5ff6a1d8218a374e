// The console display's redraw into screen memory (a stand-in for the dumb
// buffer: mapped memory with the pitch a display controller gives) against
// a plain copy of the same bytes into the same memory, timed alternately in
// one loop so that both see the same machine; the ratio is reported as the
// counter redraw_per_copy (goal: at most 1.5 for the full 1280 x 1024
// redraw). Every buffer is touched before timing, so the figures exclude
// the first touch of fresh memory.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/host/console_canvas.h"

namespace {

// A display controller's pitch for 1280 pixels of 32 bits: whole rows.
constexpr size_t ScreenPitch = 1280 * 4;

struct ScreenMemory {
    uint8_t *bytes = nullptr;
    size_t length = 0;
    explicit ScreenMemory(int height) : length(ScreenPitch * height) {
        void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        bytes = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
        if (bytes) memset(bytes, 0, length);
    }
    ~ScreenMemory() {
        if (bytes) munmap(bytes, length);
    }
};

// The default card in a mode, its memory holding a picture.
void CardInMode(uint8_t bits, uint16_t width, uint16_t height) {
    unsetenv("TESSALY_ADAPTER");
    unsetenv("TESSALY_VRAM_KB");
    AdapterReset();
    AdapterSetMode(true, bits, width, height);
    Adapter.attributeIndex = 0x20;
    for (size_t i = 0; i < Adapter.videoMemory.size(); ++i)
        Adapter.videoMemory[i] = static_cast<uint8_t>(i * 13);
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A full redraw of the mode onto a 1280 x 1024 screen, and beside it a copy
// of the bytes that redraw writes.
void RedrawAgainstCopy(benchmark::State &state, uint8_t bits, uint16_t width, uint16_t height) {
    CardInMode(bits, width, height);
    ScreenMemory screen(1024);
    if (!screen.bytes) {
        state.SkipWithError("no memory");
        return;
    }
    const ConsoleCanvas canvas{screen.bytes, ScreenPitch, 1280, 1024, ConsoleXrgb8888};
    ConsoleScratch scratch;
    const ConsoleDamage written = ConsoleDrawRows(canvas, 0, height, &scratch);
    const size_t rowBytes = size_t(written.width) * 4;
    std::vector<uint8_t> source(rowBytes * written.height, 0x5A);
    double redraw = 0, copy = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ConsoleDrawRows(canvas, 0, height, &scratch);
        benchmark::ClobberMemory();
        const auto middle = std::chrono::steady_clock::now();
        uint8_t *to = screen.bytes + ScreenPitch * written.y + size_t(written.x) * 4;
        for (int y = 0; y < written.height; ++y)
            memcpy(to + ScreenPitch * y, source.data() + rowBytes * y, rowBytes);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        redraw += Seconds(middle - start);
        copy += Seconds(end - middle);
    }
    state.counters["redraw_ms"] = 1000 * redraw / double(state.iterations());
    state.counters["copy_ms"] = 1000 * copy / double(state.iterations());
    state.counters["redraw_per_copy"] = redraw / copy;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rowBytes) * written.height);
}

// The largest mode at 1:1, the card's bytes through the DAC.
void FullRedraw1280x1024x8(benchmark::State &state) {
    RedrawAgainstCopy(state, 8, 1280, 1024);
}
BENCHMARK(FullRedraw1280x1024x8)->UseRealTime();

// 640 x 480 at twice the size, and the animations' 320 x 200 at four times.
void FullRedraw640x480x8Doubled(benchmark::State &state) {
    RedrawAgainstCopy(state, 8, 640, 480);
}
BENCHMARK(FullRedraw640x480x8Doubled)->UseRealTime();

void FullRedraw320x200x8Quadrupled(benchmark::State &state) {
    RedrawAgainstCopy(state, 8, 320, 200);
}
BENCHMARK(FullRedraw320x200x8Quadrupled)->UseRealTime();

// True colour at 1:1.
void FullRedraw800x600x24(benchmark::State &state) {
    RedrawAgainstCopy(state, 24, 800, 600);
}
BENCHMARK(FullRedraw800x600x24)->UseRealTime();

} // namespace
