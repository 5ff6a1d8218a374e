#include "loaders/formats.h"

#include <initializer_list>

#include "loaders/bmp.h"
#include "loaders/gif.h"
#include "loaders/iris.h"
#include "loaders/jpeg.h"
#include "loaders/pbm.h"
#include "loaders/pcx.h"
#include "loaders/rle.h"
#include "loaders/targa.h"

namespace {

// Whether the bytes hold `expected` from `offset` on.
bool Holds(const uint8_t *bytes, size_t count, size_t offset,
           std::initializer_list<uint8_t> expected) {
    if (count < offset + expected.size()) return false;
    for (uint8_t byte : expected)
        if (bytes[offset++] != byte) return false;
    return true;
}

// Every JPEG file, whatever its first segment.
bool IsJpeg(const uint8_t *b, size_t n) {
    return Holds(b, n, 0, {0xFF, 0xD8, 0xFF});
}

// The FLI magic 0xAF11 sits after the file's length, whose low bytes can be
// anything: it is tried before every signature that can never carry those
// bytes there. A JPEG segment length of 0x11AF can, so JPEG comes first.
bool IsFli(const uint8_t *b, size_t n) {
    return Holds(b, n, 4, {0x11, 0xAF});
}

bool IsGif(const uint8_t *b, size_t n) {
    return Holds(b, n, 0, {'G', 'I', 'F'}); // GIF87a and GIF89a alike
}

bool IsBmp(const uint8_t *b, size_t n) {
    return Holds(b, n, 0, {'B', 'M'});
}

bool IsPcx(const uint8_t *b, size_t n) {
    return Holds(b, n, 0, {0x0A}); // the manufacturer byte
}

bool IsRle(const uint8_t *b, size_t n) {
    return Holds(b, n, 0, {0x52, 0xCC}); // 0xCC52, low byte first
}

bool IsIris(const uint8_t *b, size_t n) {
    return Holds(b, n, 0, {0x01, 0xDA}); // 474, high byte first
}

bool IsPbm(const uint8_t *b, size_t n) {
    return n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6'; // plain and raw PBM, PGM, PPM
}

// The header's colour-map type and image type, whatever the identification
// length: true colour and greyscale, uncompressed or run-length, with a
// colour map or without; colour-mapped pixels only with their map. The
// loader reads the true-colour kinds and names the others when it refuses
// them.
bool IsTarga(const uint8_t *b, size_t n) {
    if (n < 3 || b[1] > 1) return false;
    switch (b[2]) {
    case 2:  // true colour
    case 10: // true colour, run-length
    case 3:  // greyscale
    case 11: // greyscale, run-length
        return true;
    case 1: // colour-mapped
    case 9: // colour-mapped, run-length
        return b[1] == 1;
    default: return false;
    }
}

constexpr PictureFormat Rows[] = {
    {.sniffCode = SniffJpeg,
     .fileFormat = FileFormatJpeg,
     .name = "JPEG",
     .signature = IsJpeg,
     .load = LoadJPEG,
     .announcement = "Decoding JPG file. This might take a while.\n",
     .trueColour = true},
    {.sniffCode = SniffFli,
     .fileFormat = FileFormatNone,
     .name = "FLI",
     .signature = IsFli,
     .animation = true},
    {.sniffCode = SniffGif,
     .fileFormat = FileFormatNone,
     .name = "GIF",
     .signature = IsGif,
     .load = LoadGIFPicture,
     .probeSize = ProbeGIFSize,
     .probeRefusal = "This is not a GIF file.\n"},
    {.sniffCode = SniffBmp,
     .fileFormat = FileFormatBmp,
     .name = "BMP",
     .signature = IsBmp,
     .load = LoadBMP},
    {.sniffCode = SniffPcx,
     .fileFormat = FileFormatNone,
     .name = "PCX",
     .signature = IsPcx,
     .load = LoadPCX},
    {.sniffCode = SniffRle,
     .fileFormat = FileFormatNone,
     .name = "Utah RLE",
     .signature = IsRle,
     .load = LoadRLE},
    {.sniffCode = SniffIris,
     .fileFormat = FileFormatIris,
     .name = "IRIS",
     .signature = IsIris,
     .load = LoadIRIS},
    {.sniffCode = SniffPbm,
     .fileFormat = FileFormatPbmRaw,
     .name = "PBM/PGM/PPM",
     .signature = IsPbm,
     .load = LoadPBM},
    {.sniffCode = SniffTarga,
     .fileFormat = FileFormatTarga,
     .name = "Targa",
     .signature = IsTarga,
     .load = LoadTarga},
};

} // namespace

std::span<const PictureFormat> PictureFormats() {
    return Rows;
}

const PictureFormat *FormatOfBytes(const uint8_t *bytes, size_t count) {
    for (const PictureFormat &format : Rows)
        if (format.signature(bytes, count)) return &format;
    return nullptr;
}

const PictureFormat *FormatOfCode(int32_t sniffCode) {
    for (const PictureFormat &format : Rows)
        if (format.sniffCode == sniffCode) return &format;
    return nullptr;
}

RecordLoader RecordLoaderFor(int32_t formatCode) {
    const PictureFormat *format = FormatOfCode(formatCode);
    return format ? format->load : nullptr;
}
