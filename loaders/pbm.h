// Loader for the portable bitmap family: P1 to P3 (ascii) and P4 to P6 (raw)
// bitmaps, greymaps and pixmaps.
#pragma once

#include <cstdint>
#include <cstdio>

#include "loaders/picinfo.h"

// Reads fileName into *info. Returns 1 when a picture was delivered, 0
// otherwise (pixels and comment are then null), with the cause in status
// (which may be null).
int LoadPBM(const char *fileName, PicInfo *info, LoadStatus *status);

// The work of one load: the stream, the record being filled, and what the
// readers note on the way.
struct PbmLoad {
    FILE *stream;  // not owned
    PicInfo *info; // receives the picture and the comment text
    const char *fileName = "";
    bool garbageSeen = false; // a character that is no digit, separator or comment start
    // Numbers or bits read from ascii data, or the byte count of a raw block read.
    size_t numbersRead = 0;
    long fileSize = 0;
    // The comment grows by whole lines; its length and room are kept so that
    // a file with many comment lines is not rescanned and copied for each.
    const char *commentBuilt = nullptr; // the text these two describe
    size_t commentLength = 0;
    size_t commentRoom = 0;
};

// Returns the next decimal number of the stream, skipping blanks, tabs, line
// ends, commas and "#" comments (whose text is appended to the record's
// comment). The character that ends the number is consumed. Returns 0 at
// the end of the file. Numbers too large for 32 bits stop growing at
// INT32_MAX.
int32_t ReadAsciiNumber(PbmLoad *load);
