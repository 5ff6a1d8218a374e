// The picture record that every still-picture loader fills, its codes, and
// the small byte-order and memory helpers the loaders share.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t Pixels8 = 0;  // one byte per pixel, an index into the colour maps
constexpr int32_t Pixels24 = 1; // three bytes per pixel: red, green, blue

// fileFormat codes of the record (distinct from the viewer's sniffing codes).
constexpr int32_t FileFormatNone = -1;
constexpr int32_t FileFormatPbmRaw = 2;
constexpr int32_t FileFormatPbmAscii = 3;
constexpr int32_t FileFormatBmp = 6;
constexpr int32_t FileFormatIris = 8;
constexpr int32_t FileFormatJpeg = 9;
constexpr int32_t FileFormatTarga = 10;

constexpr int32_t ColourFull = 0;
constexpr int32_t ColourGrey = 1;
constexpr int32_t ColourBW = 2;

struct PicInfo {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t pixelKind;
    uint8_t mapRed[256];
    uint8_t mapGreen[256];
    uint8_t mapBlue[256];
    int32_t fileFormat;
    int32_t colourKind;
    char infoLong[128];
    char infoShort[128];
    char *comment;
};

// Length of an open stream in bytes; the stream is left at its start.
long FileSize(FILE *stream);

int32_t ReadLE16(FILE *stream);
int32_t ReadLE32(FILE *stream);
int32_t ReadBE16(FILE *stream);
uint32_t ReadBE32(FILE *stream);

void ClearBytes(void *buffer, int32_t count);

// Error routines: each returns 0, which its loader returns in turn.
int PCXError(const char *fileName, const char *message);
int RLEError(const char *fileName, const char *message);
int IRISError(const char *fileName, const char *message);
int PBMError(const char *fileName, const char *message);

// Largest pixel buffer a loader may allocate, in bytes: 1 GiB, or
// TESSALY_MAX_MB megabytes when that setting is given.
uint64_t MaxPictureBytes();

// True when width x height x bytesPerPixel is a picture a loader may
// allocate: both sides positive, the byte count within a signed 32-bit
// integer and within MaxPictureBytes().
bool PictureSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel);
