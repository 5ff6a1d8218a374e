#include "screen/drawing.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#define TESSALY_SWAP_SSSE3 1
#include <immintrin.h>
#endif

#include "screen/banks.h"
#include "screen/catalogue.h"
#include "screen/modes.h"
#include "screen/palette.h"

namespace {

constexpr int32_t WindowBytes = 65536;

int32_t LineLength() {
    return CurrentMode >= 0 && CurrentMode < ModeCount ? ModeCatalogue[CurrentMode].bytesPerLine
                                                       : 0;
}

// Copies bytes [from, from + n) of a row piece to dst; `order` tells, for
// each byte of a screen pixel, which byte of the red, green, blue source
// pixel it takes (used by the reordering copy only).
using RowCopy = void (*)(uint8_t *dst, const uint8_t *piece, int32_t from, int32_t n,
                         const uint8_t *order);

// How the rows of one block copy reach the screen.
struct RowCopier {
    RowCopy copy;
    uint8_t order[3] = {0, 1, 2};
};

void CopyPlain(uint8_t *dst, const uint8_t *piece, int32_t from, int32_t n, const uint8_t *) {
    memcpy(dst, piece + from, static_cast<size_t>(n));
}

void CopyReordered(uint8_t *dst, const uint8_t *piece, int32_t from, int32_t n,
                   const uint8_t *map) {
    for (int32_t j = from; j < from + n; ++j)
        *dst++ = piece[j - j % 3 + map[j % 3]];
}

#ifdef TESSALY_SWAP_SSSE3
// Swaps red and blue of whole pixels, five at a time: each 16-byte load
// holds five pixels and one byte of the next, which the next store rewrites.
__attribute__((target("ssse3"))) int32_t SwapPixelsSsse3(uint8_t *dst, const uint8_t *src,
                                                         int32_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int32_t p = 0;
    for (; p + 6 <= pixels; p += 5) { // a sixth pixel keeps the 16-byte load in bounds
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + p * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + p * 3), _mm_shuffle_epi8(v, order));
    }
    return p;
}
#endif

// The catalogue's 24-bit layout (blue at the lowest address): red and blue
// change places.
void CopySwappedRedBlue(uint8_t *__restrict dst, const uint8_t *__restrict piece, int32_t from,
                        int32_t n, const uint8_t *) {
    int32_t j = from;
    const int32_t end = from + n;
    for (; j < end && j % 3 != 0; ++j)
        *dst++ = piece[j - j % 3 + 2 - j % 3];
    const int32_t pixels = (end - j) / 3;
    const uint8_t *src = piece + j;
#ifdef TESSALY_SWAP_SSSE3
    static const bool haveSsse3 = __builtin_cpu_supports("ssse3"); // asked once
    int32_t p = haveSsse3 ? SwapPixelsSsse3(dst, src, pixels) : 0;
#else
    int32_t p = 0;
#endif
    for (; p < pixels; ++p) {
        dst[p * 3] = src[p * 3 + 2];
        dst[p * 3 + 1] = src[p * 3 + 1];
        dst[p * 3 + 2] = src[p * 3];
    }
    dst += pixels * 3;
    for (j += pixels * 3; j < end; ++j)
        *dst++ = piece[j - j % 3 + 2 - j % 3];
}

// Byte order of a pixel in the 24-bit mode in force, from its field positions.
RowCopier ChooseCopy24() {
    RowCopier plain{CopyPlain};
    if (CurrentMode < 0 || CurrentMode >= ModeCount) return plain;
    const ModeRecord &m = ModeCatalogue[CurrentMode];
    if (m.bitsPerPixel != 24) return plain;
    const int byteOf[3] = {m.redFieldPosition / 8, m.greenFieldPosition / 8,
                           m.blueFieldPosition / 8};
    RowCopier chosen{CopyReordered};
    for (int component = 0; component < 3; ++component) {
        if (byteOf[component] > 2) return plain;
        chosen.order[byteOf[component]] = static_cast<uint8_t>(component);
    }
    const uint8_t *order = chosen.order;
    if (order[0] == 0 && order[1] == 1 && order[2] == 2) chosen.copy = CopyPlain;
    if (order[0] == 2 && order[1] == 1 && order[2] == 0) chosen.copy = CopySwappedRedBlue;
    return chosen;
}

// The banked block copy: rows of `count` bytes, each taken from `skip` bytes
// into its source row, to screen position (x, y) with x in bytes. A bank is
// selected at the start and whenever a row crosses into the next one.
void CopyBlock(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
               int32_t srcOffset, int32_t count, int32_t skip, const uint8_t *source,
               const RowCopier &copier) {
    const RowCopy copy = copier.copy;
    const uint8_t *order = copier.order;
    const int64_t line = LineLength();
    const int64_t granularity = BankGranularity > 0 ? BankGranularity : WindowBytes;
    const int64_t start = int64_t{y} * line + x;
    if (start < 0 || line <= 0) return;
    int64_t k = start / granularity;
    int64_t w = start % granularity;
    if (k > 0xFFFF) return;
    SelectBank(static_cast<uint16_t>(k));
    const uint8_t *s = source + srcOffset;
    if (count < 0) count = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *piece = s + skip;
        int64_t room = WindowBytes - w;
        if (room < count) {
            // The row crosses the window's end: its tail goes to the next bank.
            int32_t first = room > 0 ? static_cast<int32_t>(room) : 0;
            if (first > 0) copy(window + w, piece, 0, first, order);
            if (++k > 0xFFFF) return;
            SelectBank(static_cast<uint16_t>(k));
            int32_t rest = count - first;
            if (rest > WindowBytes) rest = WindowBytes; // never past the window
            copy(window, piece, first, rest, order);
            w = w + line - WindowBytes;
        } else {
            copy(window + w, piece, 0, count, order);
            w += line;
            if (w > WindowBytes) {
                if (++k > 0xFFFF) return;
                SelectBank(static_cast<uint16_t>(k));
                w -= WindowBytes;
            }
        }
        if (w < 0 || w > WindowBytes) return; // a line this long cannot be banked
        s += stride;
    }
}

} // namespace

void ClearScreen(uint8_t *window, uint8_t value) {
    const int32_t windows = LineLength() * ScreenHeight / WindowBytes + 1;
    WaitVerticalRetrace();
    for (int32_t b = windows - 1; b >= 0; --b) {
        SelectBank(static_cast<uint16_t>(b));
        memset(window, value, WindowBytes);
    }
}

void PutBlock8(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
               int32_t srcOffset, int32_t count, const uint8_t *source) {
    CopyBlock(window, x, y, stride, rows, srcOffset, count, 0, source, RowCopier{CopyPlain});
}

void PutBlockClip8(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
                   int32_t srcOffset, int32_t end, int32_t skip, const uint8_t *source) {
    CopyBlock(window, x, y, stride, rows, srcOffset, end - skip, skip, source,
              RowCopier{CopyPlain});
}

void PutBlock24(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
                int32_t srcOffset, int32_t count, const uint8_t *source) {
    CopyBlock(window, x * 3, y, stride * 3, rows, srcOffset * 3, count * 3, 0, source,
              ChooseCopy24());
}

void PutBlockClip24(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
                    int32_t srcOffset, int32_t end, int32_t skip, const uint8_t *source) {
    CopyBlock(window, x * 3, y, stride * 3, rows, srcOffset * 3, (end - skip) * 3, skip * 3, source,
              ChooseCopy24());
}
