#include "loaders/sniff.h"

#include <cstring>

#include "loaders/file_reading.h"
#include "loaders/gif.h"

int32_t SniffBytes(const uint8_t *b, size_t n) {
    auto has = [n](size_t count) { return n >= count; };
    // The FLI magic sits after the file's length, whose low byte can be
    // anything: it outranks the signatures of formats that can never carry
    // those bytes there. A JPEG segment length of 0x11AF can, so JPEG keeps
    // its place ahead of it.
    const bool fliMagic = has(6) && b[4] == 0x11 && b[5] == 0xAF;
    const bool jpeg = has(3) && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    if (!fliMagic && has(3) && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return SniffGif;
    if (!fliMagic && has(2) && b[0] == 'B' && b[1] == 'M') return SniffBmp;
    if (!fliMagic && has(1) && b[0] == 0x0A) return SniffPcx;
    if (jpeg) return SniffJpeg;
    if (fliMagic) return SniffFli;
    if (has(2) && b[0] == 0x52 && b[1] == 0xCC) return SniffRle;
    if (has(2) && b[0] == 0x01 && b[1] == 0xDA) return SniffIris;
    if (has(2) && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return SniffPbm;
    // Targa: a colour map with uncompressed colour-mapped pixels and no
    // identification field; or true colour, uncompressed or run-length,
    // with or without a colour map and with any identification length.
    if (has(4) && b[0] == 0x00 && b[1] == 0x01 && b[2] == 0x01 && b[3] == 0x00) return SniffTarga;
    if (has(3) && b[1] <= 1 && (b[2] == 2 || b[2] == 10)) return SniffTarga;
    return SniffUnknown;
}

int32_t SniffFormat(const char *fileName) {
    return ProbePicture(fileName).format;
}

PictureProbe ProbePicture(const char *fileName) {
    PictureProbe probe;
    FileOwner file = OpenPictureFile(fileName, &probe.status);
    if (!file) return probe; // SniffNoFile
    uint8_t b[8] = {0};
    size_t n = fread(b, 1, sizeof b, file.get());
    probe.format = SniffBytes(b, n);
    if (probe.format == SniffUnknown) NoteLoadError(&probe.status, LoadError::NotAPicture);
    if (probe.format == SniffGif) {
        probe.gifResult = ProbeGIFStream(file.get(), &probe.width, &probe.height);
        if (probe.gifResult != 0) {
            const bool gif89 = n >= 5 && memcmp(b, "GIF89", 5) == 0;
            NoteLoadError(&probe.status, gif89 ? LoadError::KindNotRead : LoadError::NotAPicture,
                          gif89 ? "GIF89a" : "");
        }
    }
    return probe;
}
