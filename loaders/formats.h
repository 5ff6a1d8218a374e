// The formats Tessaly reads, one row each: the codes that name the format,
// how its files are recognised, the loader that reads them, and what the
// viewer's start-up must know about it. Sniffing, the loader lookup, the
// converter and the viewer read the rows; adding a format is a code here,
// one row in loaders/formats.cpp and one loader file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

struct PicInfo;
struct LoadStatus;
struct PictureProbe;

// What a file's first bytes name (the sniffing codes).
constexpr int32_t SniffBmp = 1;
constexpr int32_t SniffGif = 2;
constexpr int32_t SniffPcx = 3;
constexpr int32_t SniffJpeg = 4;
constexpr int32_t SniffRle = 5;
constexpr int32_t SniffIris = 6;
constexpr int32_t SniffPbm = 7;
constexpr int32_t SniffFli = 8;
constexpr int32_t SniffTarga = 9;
constexpr int32_t SniffUnknown = -1; // no signature matched
constexpr int32_t SniffNoFile = -2;  // the file cannot be opened

// What a loader records in the picture record's fileFormat: a code set of
// the record's own, distinct from the sniffing codes.
constexpr int32_t FileFormatNone = -1;
constexpr int32_t FileFormatPbmRaw = 2;
constexpr int32_t FileFormatPbmAscii = 3;
constexpr int32_t FileFormatBmp = 6;
constexpr int32_t FileFormatIris = 8;
constexpr int32_t FileFormatJpeg = 9;
constexpr int32_t FileFormatTarga = 10;

// A loader of the picture record: 1 when a picture was delivered; 0 (or a
// negative code of its own) otherwise, with the cause in status (which may
// be null). Its messages go to the status record's message stream.
using RecordLoader = int (*)(const char *fileName, PicInfo *info, LoadStatus *status);

// A look at a file, open from the start, for the picture's size before
// anything is decoded: fills the probe's size and sizeResult (0, or -1 for
// a file the loader will refuse) and notes why in the probe's status.
using SizeProbe = void (*)(FILE *stream, PictureProbe *probe);

struct PictureFormat {
    int32_t sniffCode = SniffUnknown;
    // What the loader records in fileFormat (PBM: FileFormatPbmAscii for P1 to P3).
    int32_t fileFormat = FileFormatNone;
    const char *name = "";
    // Whether a file's first `count` bytes (at most eight are looked at)
    // carry the format's signature. Bytes past a short file fail every test
    // that needs them.
    bool (*signature)(const uint8_t *bytes, size_t count) = nullptr;
    RecordLoader load = nullptr; // null for an animation, which is played, not loaded

    // What the viewer's start-up must know.
    // Set for a format whose size is read when the file is sniffed and that
    // is decoded only once the mode is set (GIF).
    SizeProbe probeSize = nullptr;
    const char *probeRefusal = nullptr; // what the viewer says when that probe refuses the file
    const char *announcement = nullptr; // said before decoding, for a slow decoder (JPEG); or null
    // Decoded to true colour (JPEG): the true-colour mode is tried unless an
    // 8-bit picture came out, also when none did.
    bool trueColour = false;
    bool animation = false; // played straight into video memory (FLI)
};

// Every row, in the order their signatures are tried.
std::span<const PictureFormat> PictureFormats();

// The first row whose signature the bytes carry, or null.
const PictureFormat *FormatOfBytes(const uint8_t *bytes, size_t count);

// The row of a sniffing code, or null (SniffUnknown, SniffNoFile).
const PictureFormat *FormatOfCode(int32_t sniffCode);

// The loader of a still-picture format code, or null (an animation, or no
// format at all).
RecordLoader RecordLoaderFor(int32_t formatCode);
