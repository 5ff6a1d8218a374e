#include "loaders/gif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loaders/picinfo.h"

namespace {

// The file layout this reader relies on: one 256-entry global colour table
// directly followed by the image descriptor of the first image.
constexpr int SignatureLength = 6;
constexpr long ColourTableOffset = 13;
constexpr long ImageWidthOffset = 786;
constexpr long ImageHeightOffset = 788;
constexpr long CodeSizeOffset = 791;
constexpr long HeaderLength = 792;
constexpr int ColourTableBytes = 768;

constexpr int MinCodeSizeLowest = 2;
constexpr int MinCodeSizeHighest = 9;
constexpr int MaxCodeSize = 12;

// String table and reversal stack sizes. 4,097 holds the longest string a
// valid stream can build (4,096 codes with a minimum code size of 2, plus
// the extra character of a code that refers to the entry being defined).
constexpr int TableEntries = 4097;

constexpr int32_t CodeMask[MaxCodeSize + 1] = {0,   1,   3,   7,    15,   31,  63,
                                               127, 255, 511, 1023, 2047, 4095};

struct GIFDecoder {
    FILE *file;
    int32_t minCodeSize;
    int32_t codeSize;
    int32_t clearCode;
    int32_t endCode;
    int32_t firstFree;
    int32_t nextFree;
    int32_t codeLimit;
    int32_t bitsLeft;
    uint32_t currentByte;
    int32_t blockBytesLeft;
    int32_t blockPosition;
    uint8_t block[256];
    int32_t previousCode;
    int32_t firstChar;
    bool dataEnded;
    int32_t *prefix;
    uint8_t *suffix;
    uint8_t *stack;
};

GIFDecoder Decoder;

bool IsGIF87(const uint8_t *signature) {
    return memcmp(signature, "GIF87", 5) == 0;
}

int32_t LE16At(const uint8_t *bytes) {
    return bytes[0] | (bytes[1] << 8);
}

// Reads up to count bytes; bytes that a short file does not have keep their value.
void ReadBytes(FILE *file, uint8_t *bytes, size_t count) {
    size_t got = fread(bytes, 1, count, file);
    (void)got;
}

// The next byte of the image data, or -1 once the data has ended: at the end
// of the file, or at a zero-length sub-block, which terminates the data.
int FetchByte() {
    if (Decoder.dataEnded) return -1;
    if (Decoder.blockBytesLeft <= 0) {
        int length = getc(Decoder.file);
        size_t got = 0;
        if (length > 0) got = fread(Decoder.block, 1, static_cast<size_t>(length), Decoder.file);
        if (got == 0) {
            Decoder.dataEnded = true;
            return -1;
        }
        Decoder.blockBytesLeft = static_cast<int32_t>(got);
        Decoder.blockPosition = 0;
    }
    --Decoder.blockBytesLeft;
    return Decoder.block[Decoder.blockPosition++];
}

void ResetCodes() {
    Decoder.codeSize = Decoder.minCodeSize + 1;
    Decoder.codeLimit = 1 << Decoder.codeSize;
    Decoder.nextFree = Decoder.firstFree;
}

// Walks the string of a code onto the stack, last character first, and
// returns the number of characters pushed; *first receives its first
// character. A chain that reaches a code not yet defined, or that would not
// leave room for its first character (only a chain the data makes loop gets
// that long), is cut there and gets 0 as its first character.
int32_t PushString(int32_t code, int32_t *first) {
    // Held in locals: stores to the byte stack could otherwise alias the
    // decoder's fields, which would then be read again for every character.
    uint8_t *const stack = Decoder.stack;
    const uint8_t *const suffix = Decoder.suffix;
    const int32_t *const prefix = Decoder.prefix;
    const int32_t firstFree = Decoder.firstFree;
    const int32_t nextFree = Decoder.nextFree;
    int32_t top = 0;
    if (code >= nextFree) {
        // The entry being defined: the previous string plus its first character.
        stack[top++] = static_cast<uint8_t>(Decoder.firstChar);
        code = Decoder.previousCode;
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
void DecodeImage(uint8_t *pixels, size_t count) {
    uint8_t *out = pixels;
    uint8_t *end = pixels + count;
    while (out < end) {
        int32_t code = NextGIFCode();
        if (code == Decoder.endCode) return;
        if (code == Decoder.clearCode) {
            ResetCodes();
            do {
                code = NextGIFCode();
            } while (code == Decoder.clearCode);
            if (code == Decoder.endCode) return;
            if (code >= Decoder.nextFree) code = 0;
            Decoder.previousCode = code;
            Decoder.firstChar = code;
            *out++ = static_cast<uint8_t>(code);
            continue;
        }

        int32_t first = 0;
        int32_t top = PushString(code, &first);
        // A full table (4,096 codes at 12 bits) takes no new entries until
        // the next clear code.
        if (Decoder.nextFree < Decoder.codeLimit) {
            Decoder.firstChar = first;
            Decoder.suffix[Decoder.nextFree] = static_cast<uint8_t>(first);
            Decoder.prefix[Decoder.nextFree] = Decoder.previousCode;
            ++Decoder.nextFree;
            Decoder.previousCode = code;
        }
        if (Decoder.nextFree >= Decoder.codeLimit && Decoder.codeSize < MaxCodeSize) {
            Decoder.codeLimit <<= 1;
            ++Decoder.codeSize;
        }
        const uint8_t *const stack = Decoder.stack;
        while (top > 0 && out < end)
            *out++ = stack[--top];
    }
}

void ReleaseTables() {
    free(Decoder.prefix);
    free(Decoder.suffix);
    free(Decoder.stack);
    Decoder.prefix = nullptr;
    Decoder.suffix = nullptr;
    Decoder.stack = nullptr;
}

} // namespace

int ProbeGIF(const char *fileName, int32_t *width, int32_t *height) {
    FILE *file = fopen(fileName, "rb");
    if (!file) return -2;
    uint8_t signature[SignatureLength] = {};
    uint8_t size[4] = {};
    ReadBytes(file, signature, sizeof signature);
    if (fseek(file, ImageWidthOffset, SEEK_SET) == 0) ReadBytes(file, size, sizeof size);
    fclose(file);
    *width = LE16At(size);
    *height = LE16At(size + 2);
    return IsGIF87(signature) ? 0 : -1;
}

uint8_t *LoadGIF(const char *fileName, uint8_t *palette, int32_t *width, int32_t *height) {
    int32_t probedWidth = 0;
    int32_t probedHeight = 0;
    if (ProbeGIF(fileName, &probedWidth, &probedHeight) != 0) return nullptr;

    FILE *file = fopen(fileName, "rb");
    if (!file) return nullptr;
    // A short header reads as zeros: no size and no valid code size.
    uint8_t header[HeaderLength] = {};
    ReadBytes(file, header, sizeof header);
    if (!IsGIF87(header)) {
        fclose(file);
        return nullptr;
    }
    if (palette) {
        for (int i = 0; i < ColourTableBytes; ++i)
            palette[i] = static_cast<uint8_t>(header[ColourTableOffset + i] >> 2);
    }
    *width = LE16At(header + ImageWidthOffset);
    *height = LE16At(header + ImageHeightOffset);
    if (!PictureSizeAllowed(*width, *height, 1)) {
        fclose(file);
        return nullptr;
    }
    int32_t minCodeSize = header[CodeSizeOffset];
    if (minCodeSize < MinCodeSizeLowest || minCodeSize > MinCodeSizeHighest) {
        fclose(file);
        return nullptr;
    }
    size_t count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
    // Zero-filled, so pixels that damaged data never reaches are 0; the pages
    // of a large picture over a short file are then never touched.
    uint8_t *pixels = static_cast<uint8_t *>(calloc(count, 1));
    Decoder.stack = static_cast<uint8_t *>(malloc(TableEntries));
    Decoder.suffix = static_cast<uint8_t *>(malloc(TableEntries));
    Decoder.prefix = static_cast<int32_t *>(malloc(TableEntries * sizeof(int32_t)));
    if (!pixels || !Decoder.stack || !Decoder.suffix || !Decoder.prefix) {
        free(pixels);
        ReleaseTables();
        fclose(file);
        return nullptr;
    }

    Decoder.file = file;
    Decoder.minCodeSize = minCodeSize;
    Decoder.clearCode = 1 << minCodeSize;
    Decoder.endCode = Decoder.clearCode + 1;
    Decoder.firstFree = Decoder.clearCode + 2;
    ResetCodes();
    Decoder.bitsLeft = 0;
    Decoder.currentByte = 0;
    Decoder.blockBytesLeft = 0;
    Decoder.blockPosition = 0;
    Decoder.dataEnded = false;
    Decoder.previousCode = 0;
    Decoder.firstChar = 0;

    DecodeImage(pixels, count);

    ReleaseTables();
    Decoder.file = nullptr;
    fclose(file);
    return pixels;
}

int NextGIFCode() {
    if (!Decoder.file) return -1;
    if (Decoder.bitsLeft == 0) {
        int byte = FetchByte();
        if (byte < 0) return Decoder.endCode;
        Decoder.currentByte = static_cast<uint32_t>(byte);
        Decoder.bitsLeft = 8;
    }
    // The unread high bits of the current byte come first, least significant
    // bit first, then whole bytes above them.
    uint32_t code = Decoder.currentByte >> (8 - Decoder.bitsLeft);
    while (Decoder.codeSize > Decoder.bitsLeft) {
        int byte = FetchByte();
        if (byte < 0) return Decoder.endCode;
        Decoder.currentByte = static_cast<uint32_t>(byte);
        code |= Decoder.currentByte << Decoder.bitsLeft;
        Decoder.bitsLeft += 8;
    }
    Decoder.bitsLeft -= Decoder.codeSize;
    return static_cast<int>(code & static_cast<uint32_t>(CodeMask[Decoder.codeSize]));
}
