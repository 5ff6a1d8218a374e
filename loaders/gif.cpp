#include "loaders/gif.h"

#include <cstring>

#include "loaders/file_reading.h"

namespace {

// The file layout this reader relies on: one 256-entry global colour table
// directly followed by the image descriptor of the first image.
constexpr int SignatureLength = 6;
constexpr long ScreenFlagsOffset = 10;
constexpr long ColourTableOffset = 13;
constexpr long SeparatorOffset = 781;
constexpr long ImageWidthOffset = 786;
constexpr long ImageHeightOffset = 788;
constexpr long ImageFlagsOffset = 790;
constexpr long CodeSizeOffset = 791;
constexpr long HeaderLength = 792;
constexpr int ColourTableEntries = 256;

constexpr int MinCodeSizeLowest = 2;
constexpr int MinCodeSizeHighest = 9;
constexpr int MaxCodeSize = 12;
constexpr int TableEntries = 4097; // of GIFDecoder's prefix, suffix and stack

constexpr int32_t CodeMask[MaxCodeSize + 1] = {0,   1,   3,   7,    15,   31,  63,
                                               127, 255, 511, 1023, 2047, 4095};

bool IsGIF87(const uint8_t *signature) {
    return memcmp(signature, "GIF87", 5) == 0;
}

// Reads up to count bytes and returns how many there were; bytes that a
// short file does not have keep their value.
size_t ReadBytes(FILE *file, uint8_t *bytes, size_t count) {
    return fread(bytes, 1, count, file);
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

// Decodes codes into the buffer until the end code, the end of the data or
// the end of the buffer. Pixels the data does not reach keep their value.
void DecodeImage(GIFDecoder &d, uint8_t *pixels, size_t count) {
    uint8_t *out = pixels;
    uint8_t *end = pixels + count;
    while (out < end) {
        int32_t code = NextGIFCode(&d);
        if (code == d.endCode) return;
        if (code == d.clearCode) {
            ResetCodes(d);
            do {
                code = NextGIFCode(&d);
            } while (code == d.clearCode);
            if (code == d.endCode) return;
            if (code >= d.nextFree) code = 0;
            d.previousCode = code;
            d.firstChar = code;
            *out++ = static_cast<uint8_t>(code);
            continue;
        }

        int32_t first = 0;
        int32_t top = PushString(d, code, &first);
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
        const uint8_t *const stack = d.stack;
        while (top > 0 && out < end)
            *out++ = stack[--top];
    }
}

// Why a GIF87 file whose header passed the signature is refused. Files whose
// layout differs from the one this reader relies on (a smaller global table,
// blocks before the image, a local table) are named as such, since their
// image header was read from the wrong place.
void NoteRefusal(const uint8_t *header, size_t headerBytes, LoadError sizeError,
                 LoadStatus *status) {
    const bool fullTable = (header[ScreenFlagsOffset] & 0x87) == 0x87;
    if (headerBytes < HeaderLength)
        NoteLoadError(status, LoadError::Damaged, "file ends before the image data");
    else if (!fullTable)
        NoteLoadError(status, LoadError::KindNotRead, "GIF without a 256-colour table");
    else if (header[SeparatorOffset] != ',')
        NoteLoadError(status, LoadError::KindNotRead, "GIF with blocks before the image");
    else if (header[ImageFlagsOffset] & 0x80)
        NoteLoadError(status, LoadError::KindNotRead, "GIF with a local colour table");
    else if (sizeError != LoadError::None)
        NoteLoadError(status, sizeError, sizeError == LoadError::Damaged ? "empty picture" : "");
    else
        NoteLoadError(status, LoadError::Damaged, "LZW code size outside 2 to 9");
}

// The steps both entries share: opens the file, reads its first 792 bytes
// into header (zeros past the end of a short file) and decodes the picture.
// *isGIF87 tells whether the header passed the signature, so that its table
// and size may be used, also when the decoding is refused after it.
PictureBuffer ReadGIF(const char *fileName, uint8_t *header, bool *isGIF87, LoadStatus *status) {
    *isGIF87 = false;
    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return nullptr;
    const size_t headerBytes = ReadBytes(file.get(), header, HeaderLength);
    if (!IsGIF87(header)) {
        const bool gif89 = memcmp(header, "GIF89", 5) == 0;
        NoteLoadError(status, gif89 ? LoadError::KindNotRead : LoadError::NotAPicture,
                      gif89 ? "GIF89a" : "");
        return nullptr;
    }
    *isGIF87 = true;
    const int32_t width = LE16At(header + ImageWidthOffset);
    const int32_t height = LE16At(header + ImageHeightOffset);
    const int32_t minCodeSize = header[CodeSizeOffset];
    const LoadError sizeError = PictureSizeError(width, height, 1);
    if (sizeError != LoadError::None || minCodeSize < MinCodeSizeLowest ||
        minCodeSize > MinCodeSizeHighest) {
        NoteRefusal(header, headerBytes, sizeError, status);
        return nullptr;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Zero-filled, so pixels that damaged data never reaches are 0; the pages
    // of a large picture over a short file are then never touched.
    PictureBuffer pixels = NewPicture(count);
    if (!pixels) {
        NoteLoadError(status, LoadError::OutOfMemory);
        return nullptr;
    }
    GIFDecoder decoder;
    StartGIFDecoder(&decoder, file.get(), minCodeSize);
    DecodeImage(decoder, pixels.get(), count);
    return pixels;
}

} // namespace

int ProbeGIFStream(FILE *stream, int32_t *width, int32_t *height) {
    uint8_t signature[SignatureLength] = {};
    uint8_t size[4] = {};
    if (fseek(stream, 0, SEEK_SET) == 0) ReadBytes(stream, signature, sizeof signature);
    if (fseek(stream, ImageWidthOffset, SEEK_SET) == 0) ReadBytes(stream, size, sizeof size);
    *width = LE16At(size);
    *height = LE16At(size + 2);
    return IsGIF87(signature) ? 0 : -1;
}

int ProbeGIF(const char *fileName, int32_t *width, int32_t *height) {
    FileOwner file(fopen(fileName, "rb"));
    if (!file) return -2;
    return ProbeGIFStream(file.get(), width, height);
}

PictureBuffer LoadGIF(const char *fileName, uint8_t *palette, int32_t *width, int32_t *height) {
    // A short header reads as zeros: no size and no valid code size.
    uint8_t header[HeaderLength] = {};
    bool isGIF87 = false;
    PictureBuffer pixels = ReadGIF(fileName, header, &isGIF87, nullptr);
    if (isGIF87) {
        if (palette) {
            for (int i = 0; i < 3 * ColourTableEntries; ++i)
                palette[i] = static_cast<uint8_t>(header[ColourTableOffset + i] >> 2);
        }
        *width = LE16At(header + ImageWidthOffset);
        *height = LE16At(header + ImageHeightOffset);
    }
    return pixels;
}

int LoadGIFPicture(const char *fileName, PicInfo *info, LoadStatus *status) {
    uint8_t header[HeaderLength] = {};
    bool isGIF87 = false;
    PictureBuffer pixels = ReadGIF(fileName, header, &isGIF87, status);
    if (!pixels) return 0;
    info->pixels = std::move(pixels);
    info->width = LE16At(header + ImageWidthOffset);
    info->height = LE16At(header + ImageHeightOffset);
    info->pixelKind = Pixels8;
    const uint8_t *table = header + ColourTableOffset;
    for (int i = 0; i < ColourTableEntries; ++i) {
        info->mapRed[i] = table[3 * i];
        info->mapGreen[i] = table[3 * i + 1];
        info->mapBlue[i] = table[3 * i + 2];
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
