#include "loaders/pcx.h"

#include <algorithm>

#include <cstring>

#include "loaders/file_reading.h"
#include "loaders/packed_pixels.h"

namespace {

constexpr size_t PcxHeaderBytes = 128;
constexpr int PcxManufacturer = 10;
constexpr int PcxLastVersion = 5;
constexpr int PcxRunLengthEncoding = 1;
constexpr int PcxPaletteMarker = 12;

// The fields of the 128-byte header that the loader uses.
struct PcxHeader {
    uint8_t manufacturer;
    uint8_t version;
    uint8_t encoding;
    uint8_t bitsPerPixel; // in each plane
    uint16_t xmin;
    uint16_t ymin;
    uint16_t xmax;
    uint16_t ymax;
    const uint8_t *headerMap; // 16 entries of red, green, blue
    uint8_t planes;
    uint16_t bytesPerLine; // of one plane's scan line
};

PcxHeader ParsePcxHeader(const uint8_t *raw) {
    PcxHeader h;
    h.manufacturer = raw[0];
    h.version = raw[1];
    h.encoding = raw[2];
    h.bitsPerPixel = raw[3];
    h.xmin = LE16At(raw + 4);
    h.ymin = LE16At(raw + 6);
    h.xmax = LE16At(raw + 8);
    h.ymax = LE16At(raw + 10);
    h.headerMap = raw + 16;
    h.planes = raw[65];
    h.bytesPerLine = LE16At(raw + 66);
    return h;
}

// The pixel buffer: the picture's rows, then a spare row and 16 bytes that
// take what an eight-bit row's last source bytes carry beyond the width; the
// next row overwrites it. Nothing is stored outside the buffer, so a scan
// line longer than the spare can take is cut there.
struct PcxCanvas {
    uint8_t *pixels;
    int64_t bytes;

    void Store(int64_t at, uint8_t value) {
        if (at >= 0 && at < bytes) pixels[at] = value;
    }
    void OrIn(int64_t at, uint8_t bit) {
        if (at >= 0 && at < bytes) pixels[at] |= bit;
    }
};

// ORs a plane's bit into the eight pixels of one source byte at once.
void OrPlaneByte(uint8_t *pixels, uint8_t value, uint8_t planeBit) {
    uint64_t spread;
    memcpy(&spread, OneBitPixels.pixels[value], sizeof spread);
    uint64_t current;
    memcpy(&current, pixels, sizeof current);
    current |= spread * planeBit; // each byte of spread is 0 or 1: no carry
    memcpy(pixels, &current, sizeof current);
}

// Decodes the run-length data: each row is one scan line of bytesPerLine
// source bytes per plane, and runs may cross scan lines and rows. One-bit
// planes build each pixel's index bit by bit (plane 0 gives bit 0); an
// eight-bit picture is copied byte by byte. Stops after the last row or at
// the end of the file. Returns the rows decoded whole; *lastRowStart is
// where the last row begun starts in the buffer.
int64_t DecodePcxImage(FILE *stream, PcxCanvas canvas, const PcxHeader &h, int64_t width,
                       int64_t height, int64_t *lastRowStart) {
    const bool bitPlanes = h.bitsPerPixel == 1;
    const int64_t lineBytes = h.bytesPerLine;
    const int64_t rowExcess = (bitPlanes ? lineBytes * 8 : lineBytes) - width;
    int64_t at = 0;
    int64_t rowStart = 0;
    int64_t taken = 0;
    int64_t row = 0;
    int plane = 0;
    uint8_t planeBit = 1;
    // The stream is this loader's own and the program has one thread: the
    // unlocked byte read is safe here.
    for (;;) {
        int c = getc_unlocked(stream);
        if (c == EOF) return row;
        int count = 1;
        int value = c;
        if ((c & 0xC0) == 0xC0) {
            count = c & 0x3F;
            value = getc_unlocked(stream);
            if (value == EOF) return row;
        }
        // Eight-bit data that ends before its scan line does, inside the
        // buffer and the row, is stored at once: the byte-by-byte path below
        // would store the same bytes and reach no line end.
        if (!bitPlanes && taken + count < lineBytes && at >= 0 && at + count <= canvas.bytes &&
            at + count <= rowStart + width) {
            if (count == 1)
                canvas.pixels[at] = static_cast<uint8_t>(value);
            else
                memset(canvas.pixels + at, value, static_cast<size_t>(count));
            at += count;
            taken += count;
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (bitPlanes) {
                // Bits past the row's width are padding. ORed into the next
                // row's first pixels they would stay there (that row ORs its
                // own bits in rather than overwriting), so they are skipped.
                if (at >= 0 && at + 8 <= rowStart + width && at + 8 <= canvas.bytes)
                    OrPlaneByte(canvas.pixels + at, static_cast<uint8_t>(value), planeBit);
                else
                    for (int bit = 0; bit < 8; ++bit)
                        if ((value & (0x80 >> bit)) && at + bit < rowStart + width)
                            canvas.OrIn(at + bit, planeBit);
                at += 8;
            } else {
                // Bytes of a scan line past the row's width are padding. Stored
                // in the next row's place they would stay there when the data
                // ends before that row begins, in rows said to be untouched.
                if (at < rowStart + width) canvas.Store(at, static_cast<uint8_t>(value));
                at += 1;
            }
            // ">=" rather than "==": a zero bytes-per-line or plane count
            // then ends a scan line or a row at every byte instead of never.
            if (++taken >= lineBytes) {
                taken = 0;
                if (++plane >= h.planes) {
                    plane = 0;
                    at -= rowExcess;
                    rowStart = at;
                    *lastRowStart = rowStart;
                    if (++row >= height) return row;
                } else {
                    at = rowStart;
                }
                planeBit = static_cast<uint8_t>(1u << plane);
            }
        }
    }
}

void SetColour(PicInfo *info, int i, uint8_t red, uint8_t green, uint8_t blue) {
    info->mapRed[i] = red;
    info->mapGreen[i] = green;
    info->mapBlue[i] = blue;
}

// A map of more than 16 colours follows the image data after a marker byte
// 12. Without the marker the entries are read past the end of the file and
// come out as 255.
void ReadTrailingMap(FILE *stream, const char *fileName, LoadStatus *status, int colours,
                     PicInfo *info) {
    int c;
    do {
        c = getc(stream);
    } while (c != EOF && c != PcxPaletteMarker);
    for (int i = 0; i < colours; ++i) {
        uint8_t red = static_cast<uint8_t>(getc(stream));
        uint8_t green = static_cast<uint8_t>(getc(stream));
        uint8_t blue = static_cast<uint8_t>(getc(stream));
        SetColour(info, i, red, green, blue);
    }
    if (feof(stream)) NoteDamage(status, "file ends in the colour map", info->height);
    if (ferror(stream)) {
        PCXError(status, fileName, "Error reading PCX colormap.  Using grayscale.");
        SetGreyRamp(info);
    }
}

int Brightness(const PicInfo *info, int i) {
    return (11 * info->mapRed[i] + 16 * info->mapGreen[i] + 5 * info->mapBlue[i]) >> 5;
}

bool MapIsGrey(const PicInfo *info, int colours) {
    for (int i = 0; i < colours; ++i)
        if (info->mapRed[i] != info->mapGreen[i] || info->mapGreen[i] != info->mapBlue[i])
            return false;
    return true;
}

} // namespace

int LoadPCX(const char *fileName, PicInfo *info, LoadStatus *status) {
    info->pixelKind = Pixels8;
    info->pixels.reset();
    info->comment.reset();

    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return PCXError(status, fileName, "unable to open file");
    FILE *const stream = file.get();
    const long fileLength = FileSize(stream);

    // A file shorter than the header is refused like a failed read, rather
    // than decoded from bytes that were never read.
    uint8_t raw[PcxHeaderBytes];
    size_t got = fread(raw, 1, sizeof raw, stream);
    if (ferror(stream) || got != sizeof raw)
        return RefuseLoad(PCXError, fileName, status, LoadError::Damaged,
                          "EOF reached in PCX header.\n");
    const PcxHeader h = ParsePcxHeader(raw);
    if (h.manufacturer != PcxManufacturer)
        return RefuseLoad(PCXError, fileName, status, LoadError::NotAPicture,
                          "unrecognized magic number");
    if (h.version > PcxLastVersion) {
        char kind[32];
        snprintf(kind, sizeof kind, "PCX version %d", h.version);
        return RefuseLoad(PCXError, fileName, status, LoadError::KindNotRead,
                          "unrecognized magic number", kind);
    }

    info->width = h.xmax - h.xmin + 1;
    info->height = h.ymax - h.ymin + 1;
    const int bitsPerIndex = h.bitsPerPixel * h.planes;
    if (bitsPerIndex > 8) {
        char kind[32];
        snprintf(kind, sizeof kind, "%d-bit PCX", bitsPerIndex);
        return RefuseLoad(PCXError, fileName, status, LoadError::KindNotRead,
                          "No more than 256 colors allowed in PCX file.", kind);
    }
    if (h.encoding != PcxRunLengthEncoding)
        return RefuseLoad(PCXError, fileName, status,
                          h.encoding == 0 ? LoadError::KindNotRead : LoadError::Damaged,
                          "Unsupported PCX encoding format.",
                          h.encoding == 0 ? "uncompressed PCX" : nullptr);

    // An empty or oversized picture has a header that is not one of ours.
    if (NotePictureSizeError(status, info->width, info->height, 1) != LoadError::None)
        return PCXError(status, fileName, "unrecognized magic number");
    // Zero-filled by the allocator: no pass over a buffer that a short file
    // may never reach.
    const int64_t bufferBytes = (int64_t{info->height} + 1) * info->width + 16;
    PictureBuffer pixels = NewPicture(static_cast<size_t>(bufferBytes));
    if (!pixels)
        return RefuseLoad(PCXError, fileName, status, LoadError::OutOfMemory,
                          "Not enough memory for the PCX picture.");
    if (h.bitsPerPixel != 1 && h.bitsPerPixel != 8) {
        char kind[32];
        snprintf(kind, sizeof kind, "PCX of %d bits per plane", h.bitsPerPixel);
        return RefuseLoad(PCXError, fileName, status, LoadError::KindNotRead,
                          "Unsupported # of bits per plane.", kind);
    }

    int64_t lastRowStart = 0;
    const int64_t rowsDecoded = DecodePcxImage(stream, PcxCanvas{pixels.get(), bufferBytes}, h,
                                               info->width, info->height, &lastRowStart);
    if (ferror(stream)) PCXError(status, fileName, "PCX file appears to be truncated.");
    if (rowsDecoded < info->height) {
        // The rows after the one the data ended in were never touched. A
        // scan line of fewer bytes than it takes (0 bytes per line) moves
        // the next row further on than one row, so the last row written is
        // found from where it starts.
        const int64_t lastRowEnd = (lastRowStart + info->width - 1) / info->width + 1;
        NoteRowsWritten(status, 0, std::max(rowsDecoded + 1, lastRowEnd));
        NoteDamage(status, "file ends in the image data", rowsDecoded);
    }

    const int colours = 1 << bitsPerIndex;
    if (colours > 16) {
        ReadTrailingMap(stream, fileName, status, colours, info);
    } else {
        for (int i = 0; i < colours; ++i)
            SetColour(info, i, h.headerMap[3 * i], h.headerMap[3 * i + 1], h.headerMap[3 * i + 2]);
    }
    // Two colours of equal brightness would show nothing: colour 0 becomes
    // black and colour 1 white.
    if (colours == 2 && Brightness(info, 0) == Brightness(info, 1)) {
        SetColour(info, 0, 0, 0, 0);
        SetColour(info, 1, 255, 255, 255);
    }
    file.reset();

    info->pixels = std::move(pixels);
    info->pixelKind = Pixels8;
    info->fileFormat = FileFormatNone;
    const bool grey = MapIsGrey(info, colours);
    if (colours > 2 || (colours == 2 && !grey)) {
        info->colourKind = grey ? ColourGrey : ColourFull;
        snprintf(info->infoLong, sizeof info->infoLong,
                 "%s PCX, %d plane%s, %d bit%s per pixel.  (%ld bytes)",
                 grey ? "Greyscale" : "Color", h.planes, h.planes == 1 ? "" : "s", h.bitsPerPixel,
                 h.bitsPerPixel == 1 ? "" : "s", fileLength);
    } else {
        info->colourKind = ColourBW;
        snprintf(info->infoLong, sizeof info->infoLong, "B&W PCX.  (%ld bytes)", fileLength);
    }
    snprintf(info->infoShort, sizeof info->infoShort, "%dx%d PCX.", info->width, info->height);
    return 1;
}
