#include "loaders/targa.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "loaders/file_reading.h"

namespace {

constexpr size_t TargaHeaderBytes = 18;
constexpr int RightToLeftBit = 0x10;
constexpr int TopRowFirstBit = 0x20;
constexpr int RunPacketBit = 0x80;
constexpr int LongestPacket = 128; // pixels: a count of 0 to 127, plus one

constexpr int TypeColourMapped = 1;
constexpr int TypeTrueColour = 2;
constexpr int TypeGrey = 3;
constexpr int TypeColourMappedRle = 9;
constexpr int TypeTrueColourRle = 10;
constexpr int TypeGreyRle = 11;
constexpr int TypeColourMappedHuffman = 32;
constexpr int TypeColourMappedHuffmanQuad = 33;

// The 18-byte header, in file order.
struct TargaHeader {
    int idLength;
    int mapType; // 0 no colour map, 1 a colour map follows the identification field
    int imageType;
    int mapLength; // entries
    int mapEntryBits;
    int32_t width;
    int32_t height;
    int bits;       // per pixel
    int descriptor; // bits 4 and 5: direction; bits 6 and 7: interleave
};

TargaHeader ParseTargaHeader(const uint8_t *raw) {
    TargaHeader h;
    h.idLength = raw[0];
    h.mapType = raw[1];
    h.imageType = raw[2];
    h.mapLength = LE16At(raw + 5);
    h.mapEntryBits = raw[7];
    h.width = LE16At(raw + 12);
    h.height = LE16At(raw + 14);
    h.bits = raw[16];
    h.descriptor = raw[17];
    return h;
}

// True, with the cause noted, for a header that is not one of the
// true-colour pictures read: the kinds that exist are named, anything else
// is damage.
bool RefuseHeader(const TargaHeader &h, LoadStatus *status) {
    switch (h.imageType) {
    case TypeTrueColour:
    case TypeTrueColourRle: break;
    case TypeColourMapped:
    case TypeColourMappedRle:
    case TypeColourMappedHuffman:
    case TypeColourMappedHuffmanQuad:
        NoteLoadError(status, LoadError::KindNotRead, "Targa colour-mapped");
        return true;
    case TypeGrey:
    case TypeGreyRle: NoteLoadError(status, LoadError::KindNotRead, "Targa greyscale"); return true;
    default: NoteLoadError(status, LoadError::Damaged, "unknown Targa image type"); return true;
    }
    if (h.mapType > 1) {
        NoteLoadError(status, LoadError::Damaged, "unknown colour-map type");
        return true;
    }
    if (h.width < 1 || h.height < 1) {
        NoteLoadError(status, LoadError::Damaged, "empty picture");
        return true;
    }
    if (h.bits != 24 && h.bits != 32) {
        char kind[32];
        snprintf(kind, sizeof kind, "%d-bit Targa", h.bits);
        const bool known = h.bits == 8 || h.bits == 15 || h.bits == 16;
        NoteLoadError(status, known ? LoadError::KindNotRead : LoadError::Damaged,
                      known ? kind : "bit count other than 8, 15, 16, 24 or 32");
        return true;
    }
    return false;
}

// Picture row of stored row i for the descriptor's interleave code (bits 6
// and 7 of the image descriptor). Heights that are not a multiple of the
// interleave give rows at or past the height; the caller drops those.
int32_t InterleavedRow(int32_t i, int32_t height, int interleave) {
    if (interleave == 2) {
        if (i < height / 4) return 4 * i;
        if (i < (2 * height) / 4) return 4 * (i - height / 4) + 1;
        if (i < (3 * height) / 4) return 4 * (i - (2 * height) / 4) + 2;
        return 4 * (i - (3 * height) / 4) + 3;
    }
    if (interleave == 1) {
        if (i < height / 2) return 2 * i;
        return 2 * (i - height / 2) + 1;
    }
    return i;
}

// The stored pixels, uncompressed or in run-length packets, as a stream of
// rows. Packets may run on from one row into the next.
struct TargaPixels {
    FILE *stream;
    int bytesPerPixel; // 3 or 4: blue, green, red and, with 4, a byte that is dropped
    bool runLength;
    int packetLeft = 0; // pixels of the current packet not yet given
    bool repeating = false;
    uint8_t repeated[4] = {};
};

// Copies count stored pixels of bytesPerPixel bytes into red, green, blue.
void StoredToRgb(const uint8_t *stored, int bytesPerPixel, uint8_t *rgb, size_t count) {
    for (size_t i = 0; i < count; ++i, stored += bytesPerPixel, rgb += 3) {
        rgb[0] = stored[2];
        rgb[1] = stored[1];
        rgb[2] = stored[0];
    }
}

// Uncompressed: 24-bit rows are read straight into place and turned around
// there; 32-bit rows go through a small buffer that drops the fourth byte.
bool ReadPlainRow(TargaPixels &p, uint8_t *row, int32_t width) {
    const size_t pixels = static_cast<size_t>(width);
    if (p.bytesPerPixel == 3) {
        const size_t got = fread(row, 1, pixels * 3, p.stream);
        // A pixel cut short keeps the bytes it has, in their places.
        SwapRedBlue(row, (got + 2) / 3);
        return got == pixels * 3;
    }
    uint8_t chunk[4 * 1024];
    for (size_t done = 0; done < pixels;) {
        const size_t want = std::min(pixels - done, sizeof chunk / 4);
        const size_t got = fread(chunk, 4, want, p.stream);
        StoredToRgb(chunk, 4, row + 3 * done, got);
        if (got < want) return false;
        done += got;
    }
    return true;
}

// A packet's pixels are taken as far as the row goes in one step: a run is
// copied, a raw packet's stored pixels are read with one call.
bool ReadRunLengthRow(TargaPixels &p, uint8_t *row, int32_t width) {
    uint8_t stored[LongestPacket * 4];
    const size_t bytesPerPixel = static_cast<size_t>(p.bytesPerPixel);
    for (int32_t x = 0; x < width;) {
        if (p.packetLeft == 0) {
            const int packet = getc_unlocked(p.stream);
            if (packet == EOF) return false;
            p.packetLeft = (packet & 0x7F) + 1;
            p.repeating = (packet & RunPacketBit) != 0;
            if (p.repeating && fread(p.repeated, 1, bytesPerPixel, p.stream) < bytesPerPixel)
                return false;
        }
        const int32_t n = std::min(p.packetLeft, width - x);
        uint8_t *const out = row + 3 * static_cast<size_t>(x);
        if (p.repeating) {
            for (int32_t i = 0; i < n; ++i)
                StoredToRgb(p.repeated, p.bytesPerPixel, out + 3 * i, 1);
        } else {
            const size_t want = static_cast<size_t>(n);
            const size_t got = fread(stored, bytesPerPixel, want, p.stream);
            StoredToRgb(stored, p.bytesPerPixel, out, got);
            if (got < want) return false;
        }
        p.packetLeft -= n;
        x += n;
    }
    return true;
}

// Fills one stored row of width pixels, red, green, blue. Returns false when
// the data ends inside the row: the pixels it did not reach keep their value.
bool ReadStoredRow(TargaPixels &p, uint8_t *row, int32_t width) {
    return p.runLength ? ReadRunLengthRow(p, row, width) : ReadPlainRow(p, row, width);
}

void MirrorRow(uint8_t *row, int32_t width) {
    for (int32_t left = 0, right = width - 1; left < right; ++left, --right)
        for (int c = 0; c < 3; ++c)
            std::swap(row[3 * left + c], row[3 * right + c]);
}

} // namespace

int LoadTarga(const char *fileName, PicInfo *info, LoadStatus *status) {
    info->pixels.reset();
    info->comment.reset();

    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return 0;
    FILE *const stream = file.get();
    const long fileSize = FileSize(stream);
    uint8_t raw[TargaHeaderBytes];
    if (fread(raw, 1, sizeof raw, stream) < sizeof raw) {
        NoteLoadError(status, LoadError::Damaged, "file shorter than the header");
        return 0;
    }
    const TargaHeader h = ParseTargaHeader(raw);
    if (RefuseHeader(h, status)) return 0;

    // The identification field and any colour map come before the pixels;
    // a true-colour picture does not use the map.
    const long mapBytes = h.mapType == 1 ? long{h.mapLength} * ((h.mapEntryBits + 7) / 8) : 0;
    if (fseek(stream, h.idLength + mapBytes, SEEK_CUR) != 0) {
        NoteLoadError(status, LoadError::Damaged, "cannot reach the pixel data");
        return 0;
    }

    if (NotePictureSizeError(status, h.width, h.height, 3) != LoadError::None) return 0;
    const size_t rowBytes = static_cast<size_t>(h.width) * 3;
    PictureBuffer pixels = NewPicture(static_cast<size_t>(h.height) * rowBytes);
    if (!pixels) {
        NoteLoadError(status, LoadError::OutOfMemory);
        return 0;
    }

    TargaPixels stored{stream, h.bits / 8, h.imageType == TypeTrueColourRle};
    const bool topRowFirst = (h.descriptor & TopRowFirstBit) != 0;
    const bool rightToLeft = (h.descriptor & RightToLeftBit) != 0;
    const int interleave = (h.descriptor >> 6) & 3;
    std::vector<uint8_t> unplaced; // a stored row with no place in the picture
    int32_t i = 0;
    for (; i < h.height; ++i) {
        int32_t j = InterleavedRow(i, h.height, interleave);
        uint8_t *row = nullptr;
        if (j < h.height) {
            if (!topRowFirst) j = h.height - 1 - j;
            row = pixels.get() + static_cast<size_t>(j) * rowBytes;
        } else {
            unplaced.resize(rowBytes);
            row = unplaced.data();
        }
        // A short file leaves the rest of the picture black (zero-filled).
        const bool whole = ReadStoredRow(stored, row, h.width);
        if (rightToLeft) MirrorRow(row, h.width);
        if (!whole) break;
    }
    if (i < h.height) {
        // Rows stored after the one the data ended in were never touched;
        // where they go in an interleaved picture is not a band.
        const int64_t touched = int64_t{i} + 1;
        if (interleave == 0)
            NoteRowsWritten(status, topRowFirst ? 0 : h.height - touched,
                            topRowFirst ? touched : h.height);
        NoteDamage(status, "file ends in the pixel data", i);
    }

    info->pixels = std::move(pixels);
    info->pixelKind = Pixels24;
    info->width = h.width;
    info->height = h.height;
    info->fileFormat = FileFormatTarga;
    snprintf(info->infoLong, sizeof info->infoLong, "Targa, %s RGB.  (%ld bytes)",
             stored.runLength ? "RLE compressed" : "uncompressed", fileSize);
    snprintf(info->infoShort, sizeof info->infoShort, "%dx%d Targa.", h.width, h.height);
    info->colourKind = ColourFull;
    return 1;
}
