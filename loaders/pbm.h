// Loader for the portable bitmap family: P1 to P3 (ascii) and P4 to P6 (raw)
// bitmaps, greymaps and pixmaps.
#pragma once

#include <cstdint>
#include <cstdio>

#include "loaders/picinfo.h"

// Reads fileName into *info. Returns 1 when a picture was delivered, 0
// otherwise (pixels and comment are then null).
int LoadPBM(const char *fileName, PicInfo *info);

// Returns the next decimal number of the stream, skipping blanks, tabs, line
// ends, commas and "#" comments (whose text is appended to info->comment).
// The character that ends the number is consumed. Returns 0 at the end of
// the file. Numbers too large for 32 bits stop growing at INT32_MAX.
int32_t ReadAsciiNumber(FILE *stream, PicInfo *info);
