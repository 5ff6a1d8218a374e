// The console's screen memory as the console display draws into it: a dumb
// buffer of the display controller, or the framebuffer device's memory, in
// the pixel format it has. The card's scan-out goes there as it goes into
// the window: the mode in force at the largest whole-number scale that
// fits, centred, black around; scaled down smoothly where even 1:1 does not
// fit. Drawing only writes the screen memory, never reads it (reads of
// write-combined video memory are slow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the colour fields of one pixel lie: 2, 3 or 4 bytes a pixel, least
// significant byte first; lengths of at most 8 bits.
struct ConsolePixelFormat {
    uint8_t bytesPerPixel;
    uint8_t redOffset, redLength, greenOffset, greenLength, blueOffset, blueLength;
};

// 32 bits, x8r8g8b8: the dumb buffer's format, and the scan-out's own.
constexpr ConsolePixelFormat ConsoleXrgb8888{4, 16, 8, 8, 8, 0, 8};

bool SamePixelFormat(const ConsolePixelFormat &a, const ConsolePixelFormat &b);

// Whether a device's format can be drawn: the sizes above, each field
// within the pixel.
bool PixelFormatUsable(const ConsolePixelFormat &format);

struct ConsoleCanvas {
    uint8_t *pixels; // the first row
    size_t pitch;    // bytes from one row to the next
    int width, height;
    ConsolePixelFormat format;
};

// A rectangle of the screen that changed; nothing when width or height is 0.
struct ConsoleDamage {
    int x, y, width, height;
};

// Rows of work kept from one redraw to the next, so that a redraw of the
// same size allocates nothing.
struct ConsoleScratch {
    std::vector<uint32_t> scanned; // scan-out rows
    std::vector<uint32_t> packed;  // one screen row in the canvas's format
};

// Paints the whole canvas black.
ConsoleDamage ConsoleClear(const ConsoleCanvas &canvas, ConsoleScratch *scratch);

// Draws rows [first, first + rows) of the mode in force where they go on
// the canvas; returns the rectangle of the screen they cover.
ConsoleDamage ConsoleDrawRows(const ConsoleCanvas &canvas, int first, int rows,
                              ConsoleScratch *scratch);
