// Windows-3-style device-independent bitmaps: 1, 4, 8 and 24 bits per pixel,
// uncompressed, RLE8 or RLE4.
#pragma once

#include <cstdint>
#include <cstdio>

#include "loaders/picinfo.h"

// Loads a BMP file into *info and its colour table into WorkPalette.
// Returns 1 for a delivered picture, 0 for a file that is not a usable BMP,
// -1 when the file cannot be opened, -2 (24 bits) or -3 (colour-mapped) when
// the pixel buffer cannot be allocated. Nothing is shown on failure.
int LoadBMP(const char *fileName, PicInfo *info);

// Row decoders. Each reads the pixel data from the stream's current position
// into out, which holds width x height pixels (one byte each, three at 24
// bits), writing rows top first from the file's bottom-up rows. They return
// nonzero when the data ended early or the stream reported an error.
// compression: 0 uncompressed, 1 RLE8 (DecodeBMP8), 2 RLE4 (DecodeBMP4).
int DecodeBMP1(FILE *stream, uint8_t *out, int32_t width, int32_t height);
int DecodeBMP4(FILE *stream, uint8_t *out, int32_t width, int32_t height, int32_t compression);
int DecodeBMP8(FILE *stream, uint8_t *out, int32_t width, int32_t height, int32_t compression);
int DecodeBMP24(FILE *stream, uint8_t *out, int32_t width, int32_t height);
