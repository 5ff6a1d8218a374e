#include "loaders/gif.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "loaders/file_reading.h"
#include "loaders/sniff.h"

namespace {

constexpr int ScreenDescriptorEnd = 13;  // signature and logical screen descriptor
constexpr int ImageDescriptorLength = 9; // after the separator: left, top, width, height, flags
constexpr int TableFlag = 0x80;          // of the screen and image flags: a colour table follows
constexpr int InterlaceFlag = 0x40;      // of the image flags

constexpr int MinCodeSizeLowest = 2;
constexpr int MinCodeSizeHighest = 9;
constexpr int MaxCodeSize = 12;
constexpr int TableEntries = 4097; // of GIFDecoder's prefix, suffix and stack

constexpr int32_t CodeMask[MaxCodeSize + 1] = {0,   1,   3,   7,    15,   31,  63,
                                               127, 255, 511, 1023, 2047, 4095};

// What the blocks before the first image's data tell.
struct GIFLayout {
    bool isGIF87 = false;
    bool isGIF89 = false;
    bool imageFound = false;   // the image descriptor was read whole
    bool trailerFirst = false; // the trailer came before any image
    bool complete = false;     // the image's colour table and code size were read too
    int32_t width = 0;         // of the first image
    int32_t height = 0;
    bool interlaced = false;
    int32_t tableEntries = 0; // of the table the image uses (local, else global); 0 for none
    uint8_t table[768] = {};  // 8-bit red, green, blue
    int32_t minCodeSize = 0;
};

// Entries of a colour table whose flags byte says one follows.
int32_t TableSize(int flags) {
    return (flags & TableFlag) ? 2 << (flags & 7) : 0;
}

// Passes over a chain of sub-blocks, up to its terminator or the end of the
// file.
void SkipSubBlocks(FILE *file) {
    for (int length = getc(file); length > 0; length = getc(file)) {
        if (fseek(file, length, SEEK_CUR) != 0) return;
    }
}

// Reads the file from its start up to the first image's data: the global
// table, extension blocks (passed over), the image descriptor, a local table
// (which replaces the global one for the image) and the code size. The
// stream is left at the image's first sub-block.
void ReadLayout(FILE *file, GIFLayout *layout) {
    GIFLayout &g = *layout;
    uint8_t head[ScreenDescriptorEnd] = {};
    const size_t got = fread(head, 1, sizeof head, file);
    g.isGIF87 = got >= 5 && memcmp(head, "GIF87", 5) == 0;
    g.isGIF89 = got >= 5 && memcmp(head, "GIF89", 5) == 0;
    if (got < sizeof head) return;
    const int32_t globalEntries = TableSize(head[10]);
    if (fread(g.table, 3, static_cast<size_t>(globalEntries), file) !=
        static_cast<size_t>(globalEntries))
        return;
    g.tableEntries = globalEntries;
    for (;;) {
        const int c = getc(file);
        if (c == EOF) return;
        if (c == ';') {
            g.trailerFirst = true;
            return;
        }
        if (c == '!') {
            getc(file); // the extension's label
            SkipSubBlocks(file);
            continue;
        }
        // Any other byte between blocks is passed over, as the common
        // decoders do.
        if (c == ',') break;
    }
    uint8_t descriptor[ImageDescriptorLength];
    if (fread(descriptor, 1, sizeof descriptor, file) != sizeof descriptor) return;
    g.imageFound = true;
    g.width = LE16At(descriptor + 4);
    g.height = LE16At(descriptor + 6);
    g.interlaced = (descriptor[8] & InterlaceFlag) != 0;
    if (const int32_t localEntries = TableSize(descriptor[8]); localEntries > 0) {
        g.tableEntries = localEntries;
        if (fread(g.table, 3, static_cast<size_t>(localEntries), file) !=
            static_cast<size_t>(localEntries))
            return;
    }
    const int codeSize = getc(file);
    if (codeSize == EOF) return;
    g.minCodeSize = codeSize;
    g.complete = true;
}

// The next byte of the image data, or -1 once the data has ended: at the end
// of the file, or at a zero-length sub-block, which terminates the data.
int FetchByte(GIFDecoder &d) {
    if (d.dataEnded) return -1;
    if (d.blockBytesLeft <= 0) {
        int length = getc(d.file);
        size_t got = 0;
        if (length > 0) got = fread(d.block, 1, static_cast<size_t>(length), d.file);
        if (got == 0) {
            d.dataEnded = true;
            return -1;
        }
        d.blockBytesLeft = static_cast<int32_t>(got);
        d.blockPosition = 0;
    }
    --d.blockBytesLeft;
    return d.block[d.blockPosition++];
}

void ResetCodes(GIFDecoder &d) {
    d.codeSize = d.minCodeSize + 1;
    d.codeLimit = 1 << d.codeSize;
    d.nextFree = d.firstFree;
    d.tableEmpty = true;
}

// Walks the string of a code onto the stack, last character first, and
// returns the number of characters pushed; *first receives its first
// character. A chain that reaches a code not yet defined, or that would not
// leave room for its first character (only a chain the data makes loop gets
// that long), is cut there and gets 0 as its first character.
int32_t PushString(GIFDecoder &d, int32_t code, int32_t *first) {
    // Held in locals: stores to the byte stack could otherwise alias the
    // decoder's fields, which would then be read again for every character.
    uint8_t *const stack = d.stack;
    const uint8_t *const suffix = d.suffix;
    const int32_t *const prefix = d.prefix;
    const int32_t firstFree = d.firstFree;
    const int32_t nextFree = d.nextFree;
    int32_t top = 0;
    if (code >= nextFree) {
        // The entry being defined: the previous string plus its first character.
        stack[top++] = static_cast<uint8_t>(d.firstChar);
        code = d.previousCode;
    }
    while (code >= firstFree) {
        if (code >= nextFree || top >= TableEntries - 1) {
            code = 0;
            break;
        }
        stack[top++] = suffix[code];
        code = prefix[code];
    }
    // A literal code is its own pixel value; with a minimum code size of 9
    // literals reach 511 and only their low byte is kept.
    stack[top++] = static_cast<uint8_t>(code);
    *first = code;
    return top;
}

// Where decoded pixels go. The rows of an interlaced image come in four
// passes: every eighth row from row 0, every eighth from row 4, every fourth
// from row 2, every second from row 1. Other images are written straight
// through, as one long row.
struct RowCursor {
    uint8_t *pixels;
    size_t width;
    int32_t height;
    bool interlaced;
    int pass;
    int32_t row;
    uint8_t *out;
    uint8_t *rowEnd;
};

constexpr int32_t PassStart[4] = {0, 4, 2, 1};
constexpr int32_t PassStep[4] = {8, 8, 4, 2};

RowCursor StartRows(uint8_t *pixels, int32_t width, int32_t height, bool interlaced) {
    RowCursor c{};
    c.pixels = pixels;
    c.interlaced = interlaced;
    c.width = interlaced ? static_cast<size_t>(width)
                         : static_cast<size_t>(width) * static_cast<size_t>(height);
    c.height = interlaced ? height : 1;
    c.out = pixels;
    c.rowEnd = pixels + c.width;
    return c;
}

// Moves to the next row in file order; false after the last one.
bool NextRow(RowCursor &c) {
    if (!c.interlaced) return false;
    c.row += PassStep[c.pass];
    while (c.row >= c.height) {
        if (++c.pass == 4) return false;
        c.row = PassStart[c.pass];
    }
    c.out = c.pixels + static_cast<size_t>(c.row) * c.width;
    c.rowEnd = c.out + c.width;
    return true;
}

// Decodes codes into the rows until the end code, the end of the data or
// the last row. The data starts as after a clear code: its first code is a
// literal that defines no entry. Pixels the data does not reach keep their
// value.
void DecodeImage(GIFDecoder &d, RowCursor &rows) {
    const uint8_t *const stack = d.stack;
    for (;;) {
        if (rows.out == rows.rowEnd && !NextRow(rows)) return;
        int32_t code = NextGIFCode(&d);
        if (code == d.endCode) return;
        if (code == d.clearCode) {
            ResetCodes(d);
            continue;
        }
        int32_t top;
        if (d.tableEmpty) {
            if (code >= d.nextFree) code = 0;
            d.previousCode = code;
            d.firstChar = code;
            d.tableEmpty = false;
            d.stack[0] = static_cast<uint8_t>(code);
            top = 1;
        } else {
            int32_t first = 0;
            top = PushString(d, code, &first);
            // A full table (4,096 codes at 12 bits) takes no new entries until
            // the next clear code.
            if (d.nextFree < d.codeLimit) {
                d.firstChar = first;
                d.suffix[d.nextFree] = static_cast<uint8_t>(first);
                d.prefix[d.nextFree] = d.previousCode;
                ++d.nextFree;
                d.previousCode = code;
            }
            if (d.nextFree >= d.codeLimit && d.codeSize < MaxCodeSize) {
                d.codeLimit <<= 1;
                ++d.codeSize;
            }
        }
        uint8_t *out = rows.out;
        if (rows.rowEnd - out >= top) {
            // The usual case: the string fits the row.
            while (top > 0)
                *out++ = stack[--top];
            rows.out = out;
            continue;
        }
        while (top > 0) {
            if (rows.out == rows.rowEnd && !NextRow(rows)) return;
            out = rows.out;
            const int32_t room =
                static_cast<int32_t>(std::min<ptrdiff_t>(rows.rowEnd - out, TableEntries));
            const int32_t stop = top > room ? top - room : 0;
            while (top > stop)
                *out++ = stack[--top];
            rows.out = out;
        }
    }
}

// Rows of a pass of an interlaced image of this height.
int64_t RowsInPass(int pass, int32_t height) {
    return height > PassStart[pass]
               ? (height - PassStart[pass] + PassStep[pass] - 1) / PassStep[pass]
               : 0;
}

// After the decoding: the rows the cursor filled whole and the band it
// touched go into status; a picture the data did not fill is damaged, and
// the cause says whether the file or the image data ended first.
void NoteDecodedRows(const RowCursor &c, int32_t width, int32_t height, bool fileEnded,
                     LoadStatus *status) {
    int64_t whole = 0;
    int64_t touchedEnd = height;
    if (!c.interlaced) {
        const int64_t written = c.out - c.pixels;
        whole = written / width;
        touchedEnd = (written + width - 1) / width;
    } else {
        for (int pass = 0; pass < std::min(c.pass, 4); ++pass)
            whole += RowsInPass(pass, height);
        if (c.pass < 4) {
            whole += (c.row - PassStart[c.pass]) / PassStep[c.pass] + (c.out == c.rowEnd ? 1 : 0);
            if (c.pass == 0) touchedEnd = c.row + 1;
        }
    }
    if (whole >= height) return;
    NoteRowsWritten(status, 0, touchedEnd);
    NoteDamage(status, fileEnded ? "file ends in the image data" : "image data ends early", whole);
}

// Notes why a file whose signature passed cannot be decoded; None when it
// can.
LoadError CheckLayout(const GIFLayout &g, LoadStatus *status) {
    if (!g.imageFound && g.trailerFirst) {
        NoteLoadError(status, LoadError::Damaged, "no image before the trailer");
        return LoadError::Damaged;
    }
    if (!g.complete) {
        NoteLoadError(status, LoadError::Damaged, "file ends before the image data");
        return LoadError::Damaged;
    }
    if (LoadError sizeError = NotePictureSizeError(status, g.width, g.height, 1);
        sizeError != LoadError::None)
        return sizeError;
    if (g.tableEntries == 0) {
        NoteLoadError(status, LoadError::KindNotRead, KindGIFWithoutColours);
        return LoadError::KindNotRead;
    }
    if (g.minCodeSize < MinCodeSizeLowest || g.minCodeSize > MinCodeSizeHighest) {
        NoteLoadError(status, LoadError::Damaged, "LZW code size outside 2 to 9");
        return LoadError::Damaged;
    }
    return LoadError::None;
}

// The steps both entries share: opens the file, reads the blocks before the
// image into layout and decodes the image. layout->isGIF87 tells whether
// the file passed the signature, so that its table and size may be used,
// also when the decoding is refused after it.
PictureBuffer ReadGIF(const char *fileName, GIFLayout *layout, LoadStatus *status) {
    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return nullptr;
    ReadLayout(file.get(), layout);
    if (!layout->isGIF87) {
        NoteLoadError(status, layout->isGIF89 ? LoadError::KindNotRead : LoadError::NotAPicture,
                      layout->isGIF89 ? KindGIF89a : "");
        return nullptr;
    }
    if (CheckLayout(*layout, status) != LoadError::None) return nullptr;
    const size_t count = static_cast<size_t>(layout->width) * static_cast<size_t>(layout->height);
    // Zero-filled, so pixels that damaged data never reaches are 0; the pages
    // of a large picture over a short file are then never touched.
    PictureBuffer pixels = NewPicture(count);
    if (!pixels) {
        NoteLoadError(status, LoadError::OutOfMemory);
        return nullptr;
    }
    // About 25 KB: on the heap rather than the stack.
    auto decoder = std::make_unique<GIFDecoder>();
    StartGIFDecoder(decoder.get(), file.get(), layout->minCodeSize);
    RowCursor rows = StartRows(pixels.get(), layout->width, layout->height, layout->interlaced);
    DecodeImage(*decoder, rows);
    NoteDecodedRows(rows, layout->width, layout->height, feof(file.get()) != 0, status);
    return pixels;
}

// ProbeGIF on an open file, from its start.
int ProbeOpenGIF(FILE *stream, int32_t *width, int32_t *height) {
    GIFLayout layout;
    if (fseek(stream, 0, SEEK_SET) == 0) ReadLayout(stream, &layout);
    *width = layout.width;
    *height = layout.height;
    return layout.isGIF87 ? 0 : -1;
}

} // namespace

void ProbeGIFSize(FILE *stream, PictureProbe *probe) {
    probe->sizeResult = ProbeOpenGIF(stream, &probe->width, &probe->height);
    if (probe->sizeResult == 0) return;
    // Told by the bytes sniffed, which a stream that cannot go back to its
    // start still has.
    const bool gif89 = probe->headLength >= 5 && memcmp(probe->head, "GIF89", 5) == 0;
    NoteLoadError(&probe->status, gif89 ? LoadError::KindNotRead : LoadError::NotAPicture,
                  gif89 ? KindGIF89a : "");
}

int ProbeGIF(const char *fileName, int32_t *width, int32_t *height) {
    FileOwner file(fopen(fileName, "rb"));
    if (!file) return -2;
    return ProbeOpenGIF(file.get(), width, height);
}

PictureBuffer LoadGIF(const char *fileName, uint8_t *palette, int32_t *width, int32_t *height) {
    GIFLayout layout;
    PictureBuffer pixels = ReadGIF(fileName, &layout, nullptr);
    if (layout.isGIF87) {
        if (palette) {
            for (int i = 0; i < 3 * layout.tableEntries; ++i)
                palette[i] = static_cast<uint8_t>(layout.table[i] >> 2);
        }
        *width = layout.width;
        *height = layout.height;
    }
    return pixels;
}

int LoadGIFPicture(const char *fileName, PicInfo *info, LoadStatus *status) {
    GIFLayout layout;
    PictureBuffer pixels = ReadGIF(fileName, &layout, status);
    if (!pixels) return 0;
    info->pixels = std::move(pixels);
    info->width = layout.width;
    info->height = layout.height;
    info->pixelKind = Pixels8;
    for (int i = 0; i < layout.tableEntries; ++i) {
        info->mapRed[i] = layout.table[3 * i];
        info->mapGreen[i] = layout.table[3 * i + 1];
        info->mapBlue[i] = layout.table[3 * i + 2];
    }
    info->fileFormat = FileFormatNone;
    info->colourKind = ColourFull;
    info->infoLong[0] = '\0';
    info->infoShort[0] = '\0';
    info->comment.reset();
    return 1;
}

void StartGIFDecoder(GIFDecoder *decoder, FILE *file, int32_t minCodeSize) {
    GIFDecoder &d = *decoder;
    d.file = file;
    d.minCodeSize = minCodeSize;
    d.clearCode = 1 << minCodeSize;
    d.endCode = d.clearCode + 1;
    d.firstFree = d.clearCode + 2;
    ResetCodes(d);
    d.bitsLeft = 0;
    d.currentByte = 0;
    d.blockBytesLeft = 0;
    d.blockPosition = 0;
    d.dataEnded = false;
    d.tableEmpty = true;
    d.previousCode = 0;
    d.firstChar = 0;
}

int NextGIFCode(GIFDecoder *decoder) {
    GIFDecoder &d = *decoder;
    if (!d.file) return -1;
    if (d.bitsLeft == 0) {
        int byte = FetchByte(d);
        if (byte < 0) return d.endCode;
        d.currentByte = static_cast<uint32_t>(byte);
        d.bitsLeft = 8;
    }
    // The unread high bits of the current byte come first, least significant
    // bit first, then whole bytes above them.
    uint32_t code = d.currentByte >> (8 - d.bitsLeft);
    while (d.codeSize > d.bitsLeft) {
        int byte = FetchByte(d);
        if (byte < 0) return d.endCode;
        d.currentByte = static_cast<uint32_t>(byte);
        code |= d.currentByte << d.bitsLeft;
        d.bitsLeft += 8;
    }
    d.bitsLeft -= d.codeSize;
    return static_cast<int>(code & static_cast<uint32_t>(CodeMask[d.codeSize]));
}
