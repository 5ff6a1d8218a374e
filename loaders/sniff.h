// Naming a file's format from its first eight bytes, and the one look at a
// file that the programs take before they load it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loaders/picinfo.h"

constexpr int32_t SniffBmp = 1;
constexpr int32_t SniffGif = 2;
constexpr int32_t SniffPcx = 3;
constexpr int32_t SniffJpeg = 4;
constexpr int32_t SniffRle = 5;
constexpr int32_t SniffIris = 6;
constexpr int32_t SniffPbm = 7;
constexpr int32_t SniffFli = 8;
constexpr int32_t SniffTarga = 9;
constexpr int32_t SniffUnknown = -1;
constexpr int32_t SniffNoFile = -2;

// The format that a file's first `count` bytes (at most eight are looked
// at) name, or SniffUnknown. Bytes past a short file fail every test that
// needs them.
int32_t SniffBytes(const uint8_t *bytes, size_t count);

// The format of the named file, SniffNoFile when it cannot be opened.
int32_t SniffFormat(const char *fileName);

// What one opening of a file tells.
struct PictureProbe {
    int32_t format = SniffNoFile; // a sniffing code
    // For SniffGif, what ProbeGIF tells: 0, or -1 when the file does not
    // begin with "GIF87", and the image size (also for -1).
    int32_t gifResult = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Why the file cannot be loaded, as far as this look can tell: no file,
    // a directory, no known signature, a GIF that is not "GIF87".
    LoadStatus status;
};

// Opens the file once: sniffs its first bytes and, for a GIF file, reads
// the size from the image descriptor. errno keeps what the failed opening
// of a file that cannot be opened set.
PictureProbe ProbePicture(const char *fileName);
