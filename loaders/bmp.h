// Windows-3-style device-independent bitmaps: 1, 4, 8 and 24 bits per pixel,
// uncompressed (rows stored either way up), RLE8 or RLE4; the longer info
// headers and the second OS/2 one are read in the 40-byte layout.
#pragma once

#include <cstdint>
#include <cstdio>

#include "loaders/picinfo.h"

// Loads a BMP file into *info, its colour table into the colour maps.
// Returns 1 for a delivered picture, 0 for a file that is not a usable BMP,
// -1 when the file cannot be opened, -2 (24 bits) or -3 (colour-mapped) when
// the pixel buffer cannot be allocated, with the cause in status (which may
// be null). Nothing is shown on failure.
int LoadBMP(const char *fileName, PicInfo *info, LoadStatus *status);

// What the row decoders work on: the pixel data from the stream's current
// position, and the picture of width x height pixels (one byte each, three
// at 24 bits) that receives it, rows top first from the file's rows, which
// are stored bottom row first unless topDown (uncompressed only).
// compression: 0 uncompressed, 1 RLE8 (DecodeBMP8), 2 RLE4 (DecodeBMP4).
struct BmpRows {
    FILE *stream;
    uint8_t *out;
    int32_t width;
    int32_t height;
    int32_t compression;
    bool topDown = false;
    // Where a decoder that returns 1 (data ended) puts the rows, in file
    // order, that it decoded whole; null when the caller does not ask.
    int64_t *rowsDecoded = nullptr;
};

// Row decoders. They return nonzero when the data ended early or the stream
// reported an error.
int DecodeBMP1(const BmpRows &rows);
int DecodeBMP4(const BmpRows &rows);
int DecodeBMP8(const BmpRows &rows);
int DecodeBMP24(const BmpRows &rows);
