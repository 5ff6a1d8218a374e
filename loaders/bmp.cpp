#include "loaders/bmp.h"

#include <algorithm>
#include <cstring>

#include "loaders/file_reading.h"
#include "loaders/packed_pixels.h"

namespace {

// File header and 40-byte info header, in file order. A longer info header
// is read in this layout and its surplus skipped; a shorter one (the OS/2
// layouts) is refused before any field past its end is used.
struct BmpHeader {
    int32_t bfSize;
    int32_t bfReserved1;
    int32_t bfReserved2;
    int32_t bfOffBits;
    int32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    int32_t biPlanes;
    int32_t biBitCount;
    int32_t biCompression;
    int32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    int32_t biClrUsed;
    int32_t biClrImportant;
};

constexpr int32_t CompressionNone = 0;
constexpr int32_t CompressionRle8 = 1;
constexpr int32_t CompressionRle4 = 2;

// Reads every field after the "BM" signature. Only the stream's error
// indicator tells a failed read; a short file reads -1 bytes into the fields.
void ReadBmpHeader(FILE *stream, BmpHeader *h) {
    h->bfSize = ReadLE32(stream);
    h->bfReserved1 = ReadLE16(stream);
    h->bfReserved2 = ReadLE16(stream);
    h->bfOffBits = ReadLE32(stream);
    h->biSize = ReadLE32(stream);
    h->biWidth = ReadLE32(stream);
    h->biHeight = ReadLE32(stream);
    h->biPlanes = ReadLE16(stream);
    h->biBitCount = ReadLE16(stream);
    h->biCompression = ReadLE32(stream);
    h->biSizeImage = ReadLE32(stream);
    h->biXPelsPerMeter = ReadLE32(stream);
    h->biYPelsPerMeter = ReadLE32(stream);
    h->biClrUsed = ReadLE32(stream);
    h->biClrImportant = ReadLE32(stream);
}

bool BitCountAccepted(const BmpHeader &h) {
    int32_t bits = h.biBitCount;
    return (bits == 1 || bits == 4 || bits == 8 || bits == 24) && h.biPlanes == 1 &&
           static_cast<uint32_t>(h.biCompression) <= 2;
}

bool CompressionFitsBitCount(const BmpHeader &h) {
    switch (h.biBitCount) {
    case 1:
    case 24: return h.biCompression == CompressionNone;
    case 4: return h.biCompression != CompressionRle8;
    case 8: return h.biCompression != CompressionRle4;
    }
    return false;
}

constexpr int64_t FileHeaderBytes = 14;
constexpr int32_t WindowsInfoBytes = 40;
constexpr int32_t CoreInfoBytes = 12;     // the first OS/2 layout
constexpr int32_t ShortestInfoBytes = 16; // the second OS/2 layout, up to the bit count

// Sets the info-header fields that lie past the first infoBytes bytes to 0.
void ClearFieldsPast(BmpHeader *h, int32_t infoBytes) {
    int32_t *const fields[] = {&h->biCompression,   &h->biSizeImage, &h->biXPelsPerMeter,
                               &h->biYPelsPerMeter, &h->biClrUsed,   &h->biClrImportant};
    int32_t end = 20; // where biCompression ends, from the start of the info header
    for (int32_t *field : fields) {
        if (end > infoBytes) *field = 0;
        end += 4;
    }
}

// Entries of the colour table: biClrUsed of them when that is fewer than the
// bit count allows, else 2^bits; a 24-bit file may carry a table of
// biClrUsed entries that its pixels follow but do not use.
int64_t ColourTableEntries(const BmpHeader &h) {
    const int64_t used = static_cast<uint32_t>(h.biClrUsed);
    if (h.biBitCount == 24) return used;
    const int64_t full = int64_t{1} << h.biBitCount;
    return used > 0 && used < full ? used : full;
}

// Entries are blue, green, red, reserved; entries past the table keep
// their value.
void ReadColourTable(FILE *stream, int64_t entries, PicInfo *info) {
    for (int64_t i = 0; i < entries; ++i) {
        info->mapBlue[i] = static_cast<uint8_t>(getc(stream));
        info->mapGreen[i] = static_cast<uint8_t>(getc(stream));
        info->mapRed[i] = static_cast<uint8_t>(getc(stream));
        getc(stream);
    }
}

// Why a header failed the plausibility tests: the kinds of bitmap that
// exist but are not read are named; anything else is damage.
void NoteImplausibleHeader(const BmpHeader &h, bool fileEnded, LoadStatus *status) {
    const uint32_t compression = static_cast<uint32_t>(h.biCompression);
    if (fileEnded)
        NoteLoadError(status, LoadError::Damaged, "file ends in the header");
    else if (h.biPlanes == 1 && (h.biBitCount == 16 || h.biBitCount == 32))
        NoteLoadError(status, LoadError::KindNotRead,
                      h.biBitCount == 16 ? "16-bit BMP" : "32-bit BMP");
    else if (h.biPlanes == 1 && compression == 4)
        NoteLoadError(status, LoadError::KindNotRead, "JPEG-compressed BMP");
    else if (h.biPlanes == 1 && compression == 5)
        NoteLoadError(status, LoadError::KindNotRead, "PNG-compressed BMP");
    else if (h.biPlanes != 1)
        NoteLoadError(status, LoadError::Damaged, "plane count other than 1");
    else if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24)
        NoteLoadError(status, LoadError::Damaged, "bit count other than 1, 4, 8 or 24");
    else if (compression > 2)
        NoteLoadError(status, LoadError::Damaged, "unknown compression");
    else
        NoteLoadError(status, LoadError::Damaged, "compression that does not fit the bit count");
}

// Called when a read of uncompressed pixel data gave -1. The missing bytes
// of the row being decoded read as -1 (all ones), so its pixels without data
// take the all-ones value. The rows above it, which the file never reaches,
// stay 0: filling them would cost time in proportion to the size the header
// claims rather than to the file, which a short file with a huge header
// must not do.
int FillMissingBytes(FILE *, uint8_t *out, int64_t rowBytes, int64_t outRow, int64_t doneInRow,
                     uint8_t allOnes) {
    uint8_t *row = out + outRow * rowBytes;
    memset(row + doneInRow, allOnes, static_cast<size_t>(rowBytes - doneInRow));
    return 1;
}

// The data ended after rowsWhole rows of the file were decoded whole: tells
// the caller, when it asks, and returns 1.
int Ended(const BmpRows &rows, int64_t rowsWhole) {
    if (rows.rowsDecoded) *rows.rowsDecoded = rowsWhole;
    return 1;
}

// Picture row of the k-th row stored in the file.
int64_t OutputRow(const BmpRows &rows, int64_t k) {
    return rows.topDown ? k : rows.height - 1 - k;
}

// Expands count bytes of packed pixels into row from column x on, a whole
// byte at a time; pixels past the width (the row's padding) are dropped.
// Returns the column after the last pixel stored.
int64_t ExpandPackedBytes(const uint8_t *bytes, size_t count, uint8_t *row, int64_t x,
                          int64_t width, int bits) {
    const PackedByteTable &table = bits == 1 ? OneBitPixels : FourBitPixels;
    const int64_t perByte = 8 / bits;
    size_t i = 0;
    for (; i < count && x + perByte <= width; ++i, x += perByte)
        memcpy(row + x, table.pixels[bytes[i]], static_cast<size_t>(perByte));
    if (i < count && x < width) {
        memcpy(row + x, table.pixels[bytes[i]], static_cast<size_t>(width - x));
        x = width;
    }
    return x;
}

// Bit-packed rows of 1 or 4 bits per pixel, read a block at a time and
// expanded by whole bytes. When the data ends, the rest of the row being
// decoded takes the all-ones index, as missing bytes read as -1 would give.
int DecodePackedRows(const BmpRows &rows, int bits) {
    const int64_t w = rows.width;
    const int64_t paddedBytes = (w * bits + 31) / 32 * 4;
    const uint8_t allOnes = static_cast<uint8_t>((1u << bits) - 1);
    uint8_t block[4096];
    for (int64_t k = 0; k < rows.height; ++k) {
        uint8_t *row = rows.out + OutputRow(rows, k) * w;
        int64_t x = 0;
        for (int64_t left = paddedBytes; left > 0;) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, sizeof block));
            const size_t got = fread(block, 1, want, rows.stream);
            x = ExpandPackedBytes(block, got, row, x, w, bits);
            if (got < want) {
                if (x < w) memset(row + x, allOnes, static_cast<size_t>(w - x));
                return Ended(rows, k);
            }
            left -= static_cast<int64_t>(want);
        }
        if (ferror(rows.stream)) return Ended(rows, k + 1);
    }
    return 0;
}

// Reads a whole row at a time: the bytes straight into the picture's row,
// then the row's padding.
int DecodeBytesUncompressed(const BmpRows &rows) {
    FILE *const stream = rows.stream;
    uint8_t *const out = rows.out;
    const int64_t w = rows.width;
    const int64_t padding = (w + 3) / 4 * 4 - w;
    uint8_t skipped[3];
    for (int64_t k = 0; k < rows.height; ++k) {
        const int64_t outRow = OutputRow(rows, k);
        uint8_t *row = out + outRow * w;
        const size_t got = fread(row, 1, static_cast<size_t>(w), stream);
        if (got < static_cast<size_t>(w)) {
            FillMissingBytes(stream, out, w, outRow, static_cast<int64_t>(got), 0xFF);
            return Ended(rows, k);
        }
        if (padding > 0 && fread(skipped, 1, static_cast<size_t>(padding), stream) <
                               static_cast<size_t>(padding)) {
            FillMissingBytes(stream, out, w, outRow, w, 0xFF);
            return Ended(rows, k + 1);
        }
        if (ferror(stream)) return Ended(rows, k + 1);
    }
    return 0;
}

// Write position of the run-length decoders: column x and row y counted from
// the bottom, advanced as the file says. A pixel is stored only inside the
// picture; one that a run, an absolute block or a delta puts beyond the end
// of its row, or above the top row, is dropped. (Carried on at the start of
// the next row in memory, it would land on the row below, already decoded:
// encoders that write a row's padding as pixels would see it overwritten.)
struct RleCursor {
    uint8_t *out;
    int64_t width;
    int64_t height;
    int64_t x;
    int64_t y;

    void Put(uint8_t value) {
        if (x < width && y < height) out[(height - y - 1) * width + x] = value;
        ++x;
    }
};

uint8_t HighNibble(uint8_t v) {
    return v >> 4;
}
uint8_t LowNibble(uint8_t v) {
    return v & 0x0F;
}

// RLE8 and RLE4, read through the unlocked byte read: the stream is this
// loader's own and the program has one thread. A nonzero count is a run of one byte (two
// alternating nibbles for RLE4); a zero count is an escape: end of line, end of bitmap, delta, or
// an absolute block padded to a whole 16-bit word.
int DecodeRunLength(const BmpRows &rows, bool fourBit) {
    FILE *const stream = rows.stream;
    const int32_t height = rows.height;
    RleCursor at{rows.out, rows.width, height, 0, 0};
    // The data ended: the rows below the cursor's are whole.
    auto ended = [&] { return Ended(rows, std::min<int64_t>(at.y, height)); };
    while (at.y < height) {
        int n = getc_unlocked(stream);
        if (n == EOF) return ended();
        if (n != 0) {
            // A missing value byte reads as -1: all ones, as elsewhere.
            uint8_t v = static_cast<uint8_t>(getc_unlocked(stream));
            for (int i = 0; i < n; ++i)
                at.Put(!fourBit ? v : (i % 2 == 0 ? HighNibble(v) : LowNibble(v)));
        } else {
            int e = getc_unlocked(stream);
            if (e == EOF) return ended();
            if (e == 0) {
                at.x = 0;
                at.y += 1;
            } else if (e == 1) {
                return 0;
            } else if (e == 2) {
                int dx = getc_unlocked(stream);
                int dy = getc_unlocked(stream);
                if (dx == EOF || dy == EOF) return ended();
                at.x += dx;
                at.y += dy;
            } else if (fourBit) {
                uint8_t v = 0;
                for (int i = 0; i < e; ++i) {
                    if (i % 2 == 0) v = static_cast<uint8_t>(getc_unlocked(stream));
                    at.Put(i % 2 == 0 ? HighNibble(v) : LowNibble(v));
                }
                if (e % 4 == 1 || e % 4 == 2) getc_unlocked(stream);
            } else {
                for (int i = 0; i < e; ++i)
                    at.Put(static_cast<uint8_t>(getc_unlocked(stream)));
                if (e % 2 == 1) getc_unlocked(stream);
            }
        }
        if (ferror(stream)) return ended();
    }
    return 0;
}

} // namespace

int DecodeBMP1(const BmpRows &rows) {
    return DecodePackedRows(rows, 1);
}

int DecodeBMP4(const BmpRows &rows) {
    if (rows.compression == CompressionRle4) return DecodeRunLength(rows, true);
    return DecodePackedRows(rows, 4);
}

int DecodeBMP8(const BmpRows &rows) {
    if (rows.compression == CompressionRle8) return DecodeRunLength(rows, false);
    return DecodeBytesUncompressed(rows);
}

// Reads a whole row at a time into the picture's row and turns its pixels
// around there. When the data ends inside a row, the bytes it lacks read as
// -1 (all ones) before the turn, so a pixel cut short keeps the bytes it has.
int DecodeBMP24(const BmpRows &rows) {
    FILE *const stream = rows.stream;
    uint8_t *const out = rows.out;
    const int64_t height = rows.height;
    const int64_t w = rows.width;
    const int64_t rowBytes = 3 * w;
    const int64_t filler = (4 - rowBytes % 4) % 4;
    uint8_t skipped[3];
    for (int64_t k = 0; k < height; ++k) {
        const int64_t outRow = OutputRow(rows, k);
        uint8_t *row = out + outRow * rowBytes;
        const size_t got = fread(row, 1, static_cast<size_t>(rowBytes), stream);
        const bool shortRow = got < static_cast<size_t>(rowBytes);
        if (shortRow) memset(row + got, 0xFF, static_cast<size_t>(rowBytes) - got);
        // Stored blue, green, red; delivered red, green, blue.
        SwapRedBlue(row, static_cast<size_t>(w));
        if (shortRow) return Ended(rows, k);
        if (filler > 0 &&
            fread(skipped, 1, static_cast<size_t>(filler), stream) < static_cast<size_t>(filler)) {
            FillMissingBytes(stream, out, rowBytes, outRow, rowBytes, 0xFF);
            return Ended(rows, k + 1);
        }
        if (ferror(stream)) return Ended(rows, k + 1);
    }
    return 0;
}

int LoadBMP(const char *fileName, PicInfo *info, LoadStatus *status) {
    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return -1;
    FILE *const stream = file.get();
    const long fileLength = FileSize(stream);

    int b = getc(stream);
    int m = getc(stream);
    if (b != 'B' || m != 'M') {
        NoteLoadError(status, LoadError::NotAPicture);
        return 0;
    }
    BmpHeader h;
    ReadBmpHeader(stream, &h);
    if (ferror(stream)) {
        NoteLoadError(status, LoadError::Damaged, "read error in the header");
        return 0;
    }
    // The size field lies within the first 18 bytes: a file that holds them
    // says which layout follows, even when it ends early. The 12-byte OS/2
    // layout is not read; the shorter forms of the second OS/2 layout (16 to
    // 36 bytes) are the 40-byte one cut short, with the fields they leave out
    // taken as 0.
    if (fileLength >= FileHeaderBytes + 4 && h.biSize < WindowsInfoBytes) {
        if (h.biSize < ShortestInfoBytes) {
            const bool core = h.biSize == CoreInfoBytes;
            NoteLoadError(status, core ? LoadError::KindNotRead : LoadError::Damaged,
                          core ? "OS/2 bitmap" : "info header of an unknown size");
            return 0;
        }
        ClearFieldsPast(&h, h.biSize);
    }
    if (!BitCountAccepted(h) || !CompressionFitsBitCount(h)) {
        NoteImplausibleHeader(h, feof(stream) != 0, status);
        return 0;
    }
    // A negative height: rows stored top row first, which run-length data
    // cannot be.
    const bool topDown = h.biHeight < 0;
    const int64_t height = topDown ? -int64_t{h.biHeight} : h.biHeight;
    if (topDown && h.biCompression != CompressionNone) {
        NoteLoadError(status, LoadError::KindNotRead, "top-down RLE BMP");
        return 0;
    }

    // The colour table follows the info header, however long that is.
    const int32_t bits = h.biBitCount;
    const int64_t tableStart = FileHeaderBytes + static_cast<uint32_t>(h.biSize);
    const int64_t tableEntries = ColourTableEntries(h);
    const int64_t tableEnd = tableStart + 4 * tableEntries;
    if (fseek(stream, static_cast<long>(tableStart), SEEK_SET) != 0) {
        NoteLoadError(status, LoadError::Damaged, "cannot reach the colour table");
        return 0;
    }
    if (bits != 24) {
        ReadColourTable(stream, tableEntries, info);
        if (ferror(stream)) {
            NoteLoadError(status, LoadError::Damaged, "read error in the colour table");
            return 0;
        }
    }
    // The pixel data starts at bfOffBits when that lies past the table and
    // inside the file, else right after the table.
    const int64_t offBits = static_cast<uint32_t>(h.bfOffBits);
    const int64_t dataStart = offBits >= tableEnd && offBits < fileLength ? offBits : tableEnd;
    if (fseek(stream, static_cast<long>(dataStart), SEEK_SET) != 0) {
        NoteLoadError(status, LoadError::Damaged, "cannot reach the pixel data");
        return 0;
    }

    const int64_t bytesPerPixel = bits == 24 ? 3 : 1;
    if (NotePictureSizeError(status, h.biWidth, height, bytesPerPixel) != LoadError::None) return 0;
    const size_t bytes = static_cast<size_t>(h.biWidth) * static_cast<size_t>(height) *
                         static_cast<size_t>(bytesPerPixel);
    PictureBuffer pixels = NewPicture(bytes);
    if (!pixels) {
        NoteLoadError(status, LoadError::OutOfMemory);
        return bits == 24 ? -2 : -3;
    }

    // A short or damaged pixel stream is not a failure: the picture is
    // delivered with what was decoded.
    int64_t rowsDecoded = height;
    const BmpRows rows{stream,          pixels.get(), h.biWidth,   static_cast<int32_t>(height),
                       h.biCompression, topDown,      &rowsDecoded};
    int ended = 0;
    switch (bits) {
    case 1: ended = DecodeBMP1(rows); break;
    case 4: ended = DecodeBMP4(rows); break;
    case 8: ended = DecodeBMP8(rows); break;
    default: ended = DecodeBMP24(rows); break;
    }
    file.reset();
    if (ended) {
        // The rows decoded and the one the data ended in; the others were
        // never touched.
        const int64_t touched = std::min(rowsDecoded + 1, height);
        if (topDown)
            NoteRowsWritten(status, 0, touched);
        else
            NoteRowsWritten(status, height - touched, height);
        NoteDamage(status, "file ends in the pixel data", rowsDecoded);
    }

    info->pixels = std::move(pixels);
    info->pixelKind = bits == 24 ? Pixels24 : Pixels8;
    info->width = h.biWidth;
    info->height = static_cast<int32_t>(height);
    info->fileFormat = FileFormatBmp;
    info->colourKind = ColourFull;
    info->comment.reset();
    const char *note = h.biCompression == CompressionRle8   ? ", RLE8 compressed"
                       : h.biCompression == CompressionRle4 ? ", RLE4 compressed"
                                                            : "";
    snprintf(info->infoLong, sizeof info->infoLong, "BMP, %d bit%s per pixel%s.  (%ld bytes)", bits,
             bits == 1 ? "" : "s", note, fileLength);
    snprintf(info->infoShort, sizeof info->infoShort, "%dx%d BMP.", info->width, info->height);
    return 1;
}
