// Scan-out: the card's memory turned into pixels as a monitor would see
// them, and which rows can have changed since the display last looked.
#pragma once

#include <cstdint>

// Scan-out of rows [firstRow, firstRow + rows) of the mode in force into
// 0xAARRGGBB pixels, pitch counted in pixels.
void AdapterScanOut(uint32_t *pixels, int pitch, int firstRow, int rows);

// Whether rows [firstRow, firstRow + rows) scan out black all along, told
// from the memory without scanning it out: true when the display is off,
// or when their bytes are all zero and zero shows black (a direct-colour
// mode, or a DAC whose entry 0 is black). False when that does not tell.
bool AdapterRowsBlack(int firstRow, int rows);

// The range of rows that can have changed since the last call (the whole
// screen after a DAC or mode change); empty when rows is 0. Clears the marks.
void AdapterTakeChangedRows(int *firstRow, int *rows);

// Whether anything can have changed since the last AdapterTakeChangedRows;
// marks nothing.
bool AdapterScreenChanged();

// 6-bit DAC value widened to 8 bits.
inline uint8_t WidenDac(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}
