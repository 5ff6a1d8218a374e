// Naming a file's format from its first eight bytes, and the one look at a
// file that the programs take before they load it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loaders/formats.h"
#include "loaders/picinfo.h"

// The format that a file's first `count` bytes (at most eight are looked
// at) name, or SniffUnknown. Bytes past a short file fail every test that
// needs them.
int32_t SniffBytes(const uint8_t *bytes, size_t count);

// The format of the named file, SniffNoFile when it cannot be opened.
int32_t SniffFormat(const char *fileName);

// What one opening of a file tells.
struct PictureProbe {
    int32_t format = SniffNoFile; // a sniffing code
    uint8_t head[8] = {};         // the first bytes, which the signatures were tested on
    size_t headLength = 0;
    // For a format whose size is read here (GIF, by ProbeGIF's rules): 0,
    // or -1 when the loader will refuse the file; and the picture's size
    // (also for -1).
    int32_t sizeResult = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Why the file cannot be loaded, as far as this look can tell: no file,
    // a directory, no known signature, a GIF that is not "GIF87".
    LoadStatus status;
};

// Sniffs a file's bytes, read once, and, for a format sized here, reads the
// picture's size from them.
PictureProbe ProbeBytes(const InputBytes &input);

// Reads the named file whole (standard input for "-") and probes its bytes.
PictureProbe ProbePicture(const char *fileName);

// The whole load of a still picture from a file's bytes, as the converter
// takes it: sniffs them, refuses what is not a still picture it reads, and
// runs the format's loader over them. name only names the bytes in
// messages; status->messages says where the loader's messages go. Returns
// the loader's result (1 when a picture was delivered), 0 with the cause in
// status otherwise. Made for callers that hold bytes, such as fuzz targets.
int LoadPictureBytes(const uint8_t *bytes, size_t length, const char *name, PicInfo *info,
                     LoadStatus *status);
