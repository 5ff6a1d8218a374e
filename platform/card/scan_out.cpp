#include "platform/card/scan_out.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/card/adapter.h"

namespace {

// What the last look saw of the bank in the window.
const uint8_t *ShownWindow() {
    return Adapter.shownWindowInMemory
               ? &Adapter.videoMemory[size_t{Adapter.bank} * AdapterWindowSize]
               : Adapter.shownWindow;
}

// Remembers the window as seen now.
void RememberWindow() {
    memcpy(Adapter.shownWindow, Adapter.window, AdapterWindowSize);
    Adapter.shownWindowBank = Adapter.bank;
    Adapter.shownWindowValid = true;
    Adapter.shownWindowInMemory = false;
}

// Whether the whole of the window's bank counts as changed.
bool WindowWhollyChanged() {
    return Adapter.dirtyBanks[Adapter.bank] || !Adapter.shownWindowValid ||
           Adapter.shownWindowBank != Adapter.bank;
}

// Widens [*lo, *hi) by the bytes of the window that differ from the last
// look, all of it when that look cannot tell.
void TakeWindowChanges(uint64_t *lo, uint64_t *hi) {
    const uint64_t base = uint64_t{Adapter.bank} * AdapterWindowSize;
    uint32_t first = 0, end = AdapterWindowSize;
    if (!WindowWhollyChanged()) {
        const uint8_t *shown = ShownWindow();
        while (first < end && Adapter.window[first] == shown[first])
            ++first;
        while (end > first && Adapter.window[end - 1] == shown[end - 1])
            --end;
    }
    if (first < end) {
        *lo = std::min(*lo, base + first);
        *hi = std::max(*hi, base + end);
    }
    RememberWindow();
}

// One row of 8-bit pixels through the palette. Eight source bytes are read
// at once and taken apart in registers: a loop of single byte reads costs
// about a third more, and compilers turn it into slow emulated gathers.
void ExpandRow(const uint8_t *__restrict source, uint32_t *__restrict out, int width,
               const uint32_t *__restrict lut) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t v;
        memcpy(&v, source + x, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        const uint32_t p0 = lut[v & 0xFF], p1 = lut[(v >> 8) & 0xFF];
        const uint32_t p2 = lut[(v >> 16) & 0xFF], p3 = lut[(v >> 24) & 0xFF];
        const uint32_t p4 = lut[(v >> 32) & 0xFF], p5 = lut[(v >> 40) & 0xFF];
        const uint32_t p6 = lut[(v >> 48) & 0xFF], p7 = lut[v >> 56];
        out[x] = p0;
        out[x + 1] = p1;
        out[x + 2] = p2;
        out[x + 3] = p3;
        out[x + 4] = p4;
        out[x + 5] = p5;
        out[x + 6] = p6;
        out[x + 7] = p7;
    }
    for (; x < width; ++x)
        out[x] = lut[source[x]];
}

} // namespace

bool AdapterScreenChanged() {
    AdapterInit();
    if (Adapter.shownDacGeneration != Adapter.dacGeneration ||
        Adapter.shownModeGeneration != Adapter.modeGeneration)
        return true;
    for (bool marked : Adapter.dirtyBanks)
        if (marked) return true;
    if (WindowWhollyChanged()) return true;
    return memcmp(Adapter.window, ShownWindow(), AdapterWindowSize) != 0;
}

void AdapterTakeChangedRows(int *firstRow, int *rows) {
    AdapterInit();
    int height = Adapter.mode.height;
    if (Adapter.shownDacGeneration != Adapter.dacGeneration ||
        Adapter.shownModeGeneration != Adapter.modeGeneration) {
        Adapter.shownDacGeneration = Adapter.dacGeneration;
        Adapter.shownModeGeneration = Adapter.modeGeneration;
        std::fill(Adapter.dirtyBanks.begin(), Adapter.dirtyBanks.end(), false);
        RememberWindow();
        *firstRow = 0;
        *rows = height;
        return;
    }
    // Banks the window left since the last look count whole; the bank in
    // the window by what differs from that look.
    uint64_t lo = UINT64_MAX, hi = 0;
    for (uint32_t b = 0; b < Adapter.dirtyBanks.size(); ++b) {
        if (!Adapter.dirtyBanks[b] || b == Adapter.bank) continue;
        lo = std::min<uint64_t>(lo, uint64_t{b} * AdapterWindowSize);
        hi = std::max<uint64_t>(hi, uint64_t{b + 1} * AdapterWindowSize);
    }
    TakeWindowChanges(&lo, &hi);
    std::fill(Adapter.dirtyBanks.begin(), Adapter.dirtyBanks.end(), false);
    uint32_t line = std::max<uint32_t>(Adapter.mode.bytesPerLine, 1);
    int first = static_cast<int>(std::min<uint64_t>(lo / line, height));
    int last = static_cast<int>(std::min<uint64_t>((hi + line - 1) / line, height));
    *firstRow = first;
    *rows = lo == UINT64_MAX ? 0 : std::max(0, last - first);
}

bool AdapterRowsBlack(int firstRow, int rows) {
    AdapterInit();
    AdapterFlushWindow();
    const AdapterMode &m = Adapter.mode;
    if (!(Adapter.attributeIndex & 0x20)) return true;
    if (m.model == AdapterPacked8) {
        if (Adapter.dac[0] | Adapter.dac[1] | Adapter.dac[2]) return false;
    } else if (m.model != AdapterDirect) {
        return true; // planar and text modes show black
    }
    const size_t start =
        std::min(size_t{m.bytesPerLine} * std::max(firstRow, 0), Adapter.videoMemory.size());
    const size_t end =
        std::min(start + size_t{m.bytesPerLine} * std::max(rows, 0), Adapter.videoMemory.size());
    const uint8_t *bytes = Adapter.videoMemory.data();
    return std::all_of(bytes + start, bytes + end, [](uint8_t b) { return b == 0; });
}

void AdapterScanOut(uint32_t *pixels, int pitch, int firstRow, int rows) {
    AdapterInit();
    AdapterFlushWindow();
    const AdapterMode &m = Adapter.mode;
    const bool blank = !(Adapter.attributeIndex & 0x20);
    const uint8_t *memory = Adapter.videoMemory.data();
    if (m.model == AdapterPacked8) {
        uint32_t lut[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t *e = &Adapter.dac[i * 3];
            lut[i] = blank ? 0xFF000000u
                           : 0xFF000000u | uint32_t{WidenDac(e[0])} << 16 |
                                 uint32_t{WidenDac(e[1])} << 8 | WidenDac(e[2]);
        }
        for (int y = firstRow; y < firstRow + rows; ++y)
            ExpandRow(memory + size_t{m.bytesPerLine} * y, pixels + size_t(pitch) * (y - firstRow),
                      m.width, lut);
        return;
    }
    for (int y = firstRow; y < firstRow + rows; ++y) {
        uint32_t *dst = pixels + size_t(pitch) * (y - firstRow);
        const uint8_t *src = memory + size_t{m.bytesPerLine} * y;
        if (m.model != AdapterDirect || blank) {
            // Planar and text modes are not shown: the viewer never draws in them.
            std::fill(dst, dst + m.width, 0xFF000000u);
            continue;
        }
        if (m.colourBits == 24) {
            for (int x = 0; x < m.width; ++x, src += 3)
                dst[x] = 0xFF000000u | uint32_t{src[2]} << 16 | uint32_t{src[1]} << 8 | src[0];
            continue;
        }
        for (int x = 0; x < m.width; ++x, src += 2) {
            uint32_t v = src[0] | uint32_t{src[1]} << 8;
            auto field = [v](int size, int pos) {
                uint32_t f = (v >> pos) & ((1u << size) - 1);
                return (f << (8 - size)) | (f >> (2 * size - 8)); // widen to 8 bits
            };
            dst[x] = 0xFF000000u | field(m.redSize, m.redPos) << 16 |
                     field(m.greenSize, m.greenPos) << 8 | field(m.blueSize, m.bluePos);
        }
    }
}
