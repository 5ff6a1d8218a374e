#include "loaders/targa.h"

#include "loaders/file_reading.h"

namespace {

constexpr long TargaHeaderBytes = 18;
constexpr int TopRowFirstBit = 0x20;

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

} // namespace

int LoadTarga(const char *fileName, PicInfo *info, LoadStatus *status) {
    info->pixels.reset();
    info->comment.reset();

    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return 0;
    FILE *const stream = file.get();
    long fileSize = FileSize(stream);
    if (fileSize < TargaHeaderBytes) {
        NoteLoadError(status, LoadError::Damaged, "file shorter than the header");
        return 0;
    }

    // Identification length, colour map and origin are not looked at: the
    // pixels are taken to start right after the 18-byte header.
    for (int skipped = 0; skipped < 12; ++skipped)
        getc(stream);
    int32_t width = ReadLE16(stream);
    int32_t height = ReadLE16(stream);
    if (width < 1 || height < 1) {
        NoteLoadError(status, LoadError::Damaged, "empty picture");
        return 0;
    }
    if (int bits = getc(stream); bits != 24) {
        char kind[32];
        snprintf(kind, sizeof kind, "%d-bit Targa", bits);
        const bool known = bits == 8 || bits == 15 || bits == 16 || bits == 32;
        NoteLoadError(status, known ? LoadError::KindNotRead : LoadError::Damaged,
                      known ? kind : "bit count other than 8, 15, 16, 24 or 32");
        return 0;
    }
    int descriptor = getc(stream);
    bool topRowFirst = (descriptor & TopRowFirstBit) != 0;
    int interleave = (descriptor >> 6) & 3;

    if (LoadError sizeError = PictureSizeError(width, height, 3); sizeError != LoadError::None) {
        NoteLoadError(status, sizeError);
        return 0;
    }
    size_t rowBytes = static_cast<size_t>(width) * 3;
    PictureBuffer pixels = NewPicture(static_cast<size_t>(height) * rowBytes);
    if (!pixels) {
        NoteLoadError(status, LoadError::OutOfMemory);
        return 0;
    }

    for (int32_t i = 0; i < height; ++i) {
        int32_t j = InterleavedRow(i, height, interleave);
        if (j >= height) {
            // No place in the picture: skip the stored row.
            if (fseek(stream, static_cast<long>(rowBytes), SEEK_CUR) != 0) break;
            continue;
        }
        if (!topRowFirst) j = height - 1 - j;
        uint8_t *row = pixels.get() + static_cast<size_t>(j) * rowBytes;
        size_t got = fread(row, 1, rowBytes, stream);
        // Stored pixels are blue, green, red; the record wants red first.
        if (got > 0) SwapRedBlue(row, static_cast<size_t>(width));
        // A short file leaves the remaining rows black (zero-filled).
        if (got < rowBytes) break;
    }

    info->pixels = std::move(pixels);
    info->pixelKind = Pixels24;
    info->width = width;
    info->height = height;
    info->fileFormat = FileFormatTarga;
    snprintf(info->infoLong, sizeof info->infoLong, "Targa, uncompressed RGB.  (%ld bytes)",
             fileSize);
    snprintf(info->infoShort, sizeof info->infoShort, "%dx%d Targa.", width, height);
    info->colourKind = ColourFull;
    return 1;
}
