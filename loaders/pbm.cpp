#include "loaders/pbm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Every read goes through the unlocked byte read: the stream is this loader's
// own and the program has one thread.

// Longest comment line kept, not counting its line feed.
constexpr size_t CommentLineMax = 250;

const char *CurrentFileName = "";
bool GarbageSeen = false;
// Numbers or bits read from ascii data, or the byte count of a raw block read.
size_t NumbersRead = 0;
long PbmFileSize = 0;

// The comment grows by whole lines. Its length and room are kept here so that
// a file with many comment lines is not rescanned and copied for every line.
char *CommentBuffer = nullptr; // the text this module last built
size_t CommentLength = 0;
size_t CommentRoom = 0;

void ForgetComment() {
    CommentBuffer = nullptr;
    CommentLength = 0;
    CommentRoom = 0;
}

void ReleaseComment(PicInfo *info) {
    free(info->comment);
    info->comment = nullptr;
    ForgetComment();
}

// Appends length bytes to the record's comment. When the text cannot be
// allocated or enlarged the line is dropped and the comment stays as it was
// (null when there was none yet).
void AppendCommentLine(PicInfo *info, const char *line, size_t length) {
    if (info->comment == nullptr || info->comment != CommentBuffer) {
        CommentLength = info->comment ? strlen(info->comment) : 0;
        CommentRoom = info->comment ? CommentLength + 1 : 0;
        CommentBuffer = info->comment;
    }
    size_t needed = CommentLength + length + 1;
    if (needed > CommentRoom) {
        size_t room = std::max(needed, CommentRoom * 2);
        char *grown = static_cast<char *>(realloc(info->comment, room));
        if (!grown) return;
        info->comment = CommentBuffer = grown;
        CommentRoom = room;
    }
    memcpy(info->comment + CommentLength, line, length);
    CommentLength += length;
    info->comment[CommentLength] = '\0';
}

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

bool IsSeparator(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

// True once the stream can give no more bytes; the decoders stop there, so a
// short file with a large header costs no more than the file itself.
bool StreamEnded(FILE *stream) {
    return feof(stream) || ferror(stream);
}

// Reads a comment after its "#" up to the line feed or the end of the file and
// appends it to the record's comment with a line feed. Header comments lose
// their first blank, wherever it stands. Returns the character that ended the
// comment (line feed or EOF).
int ReadComment(FILE *stream, PicInfo *info, bool dropFirstBlank) {
    char line[CommentLineMax + 1];
    size_t length = 0;
    int c;
    while ((c = getc_unlocked(stream)) != EOF && c != '\n') {
        if (c == ' ' && dropFirstBlank) {
            dropFirstBlank = false;
            continue;
        }
        if (length < CommentLineMax) line[length++] = static_cast<char>(c);
    }
    line[length++] = '\n';
    AppendCommentLine(info, line, length);
    return c;
}

// The next "0" or "1" of ascii bitmap data as 0 or 1; 0 at the end of the
// file. Nothing after the bit is consumed.
int ReadAsciiBit(FILE *stream, PicInfo *info) {
    int c = getc_unlocked(stream);
    for (;;) {
        if (c == '#') c = ReadComment(stream, info, false);
        if (c == EOF) return 0;
        if (c == '0' || c == '1') break;
        if (!IsSeparator(c)) GarbageSeen = true;
        c = getc_unlocked(stream);
    }
    ++NumbersRead;
    return c - '0';
}

// Greymap and pixmap samples above 255 are brought into a byte by halving the
// maximum until it fits; the number of halvings shifts the ascii samples.
int ReduceMaximum(int32_t *maxval) {
    int shift = 0;
    while (*maxval > 255) {
        *maxval >>= 1;
        ++shift;
    }
    return shift;
}

// Allocates the zero-filled picture and fills the record's pixels and texts
// ("PGM, raw format.  (N bytes)", "WxH PGM."). Returns null when the size is
// refused or memory runs out, after reporting it (noMemoryText may be null).
uint8_t *StartPicture(PicInfo *info, const char *format, bool raw, int bytesPerPixel,
                      const char *noMemoryText) {
    int32_t w = info->width, h = info->height;
    if (!PictureSizeAllowed(w, h, bytesPerPixel)) {
        PBMError(CurrentFileName, "Invalid picture size.");
        return nullptr;
    }
    size_t count =
        static_cast<size_t>(bytesPerPixel) * static_cast<size_t>(w) * static_cast<size_t>(h);
    uint8_t *pic = static_cast<uint8_t *>(calloc(count, 1));
    if (!pic) {
        if (noMemoryText) PBMError(CurrentFileName, noMemoryText);
        return nullptr;
    }
    info->pixels = pic;
    info->pixelKind = bytesPerPixel == 1 ? Pixels8 : Pixels24;
    snprintf(info->infoLong, sizeof info->infoLong, "%s, %s format.  (%ld bytes)", format,
             raw ? "raw" : "ascii", PbmFileSize);
    snprintf(info->infoShort, sizeof info->infoShort, "%dx%d %s.", w, h, format);
    return pic;
}

int DecodePBM(FILE *stream, PicInfo *info, bool raw) {
    uint8_t *pic = StartPicture(info, "PBM", raw, 1, "couldn't malloc 'pic8'");
    if (!pic) return 0;
    const int32_t w = info->width, h = info->height;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    info->colourKind = ColourBW;
    info->mapRed[0] = info->mapGreen[0] = info->mapBlue[0] = 255;
    info->mapRed[1] = info->mapGreen[1] = info->mapBlue[1] = 0;

    if (!raw) {
        NumbersRead = 0;
        for (size_t i = 0; i < count; ++i) {
            pic[i] = static_cast<uint8_t>(ReadAsciiBit(stream, info));
            if (StreamEnded(stream)) break;
        }
        if (NumbersRead != count) PBMError(CurrentFileName, "File appears to be truncated.");
        if (GarbageSeen) return PBMError(CurrentFileName, "Garbage characters in image data.");
        return 1;
    }

    // Raw: bit 7 first, each row starting on a new byte. Missing bytes read
    // as 0, which the zero-filled buffer already holds.
    bool shortData = false;
    for (int32_t y = 0; y < h && !shortData; ++y) {
        uint8_t *row = pic + static_cast<size_t>(y) * static_cast<size_t>(w);
        int bits = 0;
        for (int32_t x = 0; x < w; ++x) {
            if ((x & 7) == 0) {
                bits = getc_unlocked(stream);
                if (bits == EOF) {
                    shortData = true;
                    break;
                }
            }
            row[x] = (bits & 0x80) ? 1 : 0;
            bits <<= 1;
        }
    }
    if (shortData) PBMError(CurrentFileName, "File appears to be truncated.");
    return 1;
}

int DecodePGM(FILE *stream, PicInfo *info, bool raw, int32_t maxval) {
    uint8_t *pic = StartPicture(info, "PGM", raw, 1, "couldn't malloc 'pic8'");
    if (!pic) return 0;
    const size_t count = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
    info->colourKind = ColourGrey;

    int shift = ReduceMaximum(&maxval);
    for (int32_t i = 0; i <= maxval; ++i) {
        uint8_t grey = static_cast<uint8_t>((i * 255) / maxval);
        info->mapRed[i] = info->mapGreen[i] = info->mapBlue[i] = grey;
    }

    if (!raw) {
        NumbersRead = 0;
        for (size_t i = 0; i < count; ++i) {
            pic[i] = static_cast<uint8_t>(ReadAsciiNumber(stream, info) >> shift);
            if (StreamEnded(stream)) break;
        }
    } else {
        NumbersRead = fread(pic, 1, count, stream);
    }
    if (NumbersRead != count) PBMError(CurrentFileName, "File appears to be truncated.");
    if (GarbageSeen) return PBMError(CurrentFileName, "Garbage characters in image data.");
    return 1;
}

int DecodePPM(FILE *stream, PicInfo *info, bool raw, int32_t maxval) {
    uint8_t *pic = StartPicture(info, "PPM", raw, 3, nullptr);
    if (!pic) return 0;
    const size_t count = 3 * static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
    info->colourKind = ColourFull;

    int shift = ReduceMaximum(&maxval);
    size_t stored = 0; // samples written from the file; the rest stay 0
    if (!raw) {
        NumbersRead = 0;
        while (stored < count) {
            pic[stored++] = static_cast<uint8_t>(ReadAsciiNumber(stream, info) >> shift);
            if (StreamEnded(stream)) break;
        }
    } else {
        NumbersRead = stored = fread(pic, 1, count, stream);
    }
    if (NumbersRead != count) PBMError(CurrentFileName, "File appears to be truncated.");
    if (GarbageSeen) return PBMError(CurrentFileName, "Garbage characters in image data.");

    if (maxval < 255) {
        // Samples above the maximum are taken as full intensity.
        uint8_t scale[256];
        for (int32_t i = 0; i < 256; ++i)
            scale[i] = static_cast<uint8_t>(i <= maxval ? (i * 255) / maxval : 255);
        for (size_t i = 0; i < stored; ++i)
            pic[i] = scale[pic[i]];
    }
    return 1;
}

} // namespace

int32_t ReadAsciiNumber(FILE *stream, PicInfo *info) {
    int c = getc_unlocked(stream);
    for (;;) {
        if (c == '#') c = ReadComment(stream, info, true);
        if (c == EOF) return 0;
        if (IsDigit(c)) break;
        if (!IsSeparator(c)) GarbageSeen = true;
        c = getc_unlocked(stream);
    }
    int32_t value = 0;
    while (IsDigit(c)) {
        int32_t digit = c - '0';
        value = value > (INT32_MAX - digit) / 10 ? INT32_MAX : value * 10 + digit;
        c = getc_unlocked(stream);
    }
    if (c == EOF) return value;
    ++NumbersRead; // the character that ended the number has been consumed
    return value;
}

int LoadPBM(const char *fileName, PicInfo *info) {
    GarbageSeen = false;
    info->pixels = nullptr;
    info->comment = nullptr;
    ForgetComment();
    CurrentFileName = fileName;

    FILE *stream = fopen(fileName, "rb");
    if (!stream) return PBMError(fileName, "can't open file");
    PbmFileSize = FileSize(stream);

    int p = getc_unlocked(stream);
    int kind = getc_unlocked(stream) - '0';
    if (p != 'P' || kind < 1 || kind > 6) {
        fclose(stream);
        return PBMError(fileName, "unknown format");
    }

    info->width = ReadAsciiNumber(stream, info);
    info->height = ReadAsciiNumber(stream, info);
    int32_t maxval = 0;
    if (kind != 1 && kind != 4) {
        maxval = ReadAsciiNumber(stream, info);
        if (maxval < 1) GarbageSeen = true;
    }
    if (GarbageSeen) {
        fclose(stream);
        ReleaseComment(info);
        return PBMError(fileName, "Garbage characters in header.");
    }

    bool raw = kind >= 4;
    info->fileFormat = raw ? FileFormatPbmRaw : FileFormatPbmAscii;
    int result;
    if (kind == 1 || kind == 4)
        result = DecodePBM(stream, info, raw);
    else if (kind == 2 || kind == 5)
        result = DecodePGM(stream, info, raw, maxval);
    else
        result = DecodePPM(stream, info, raw, maxval);
    fclose(stream);

    if (!result) {
        free(info->pixels);
        info->pixels = nullptr;
        ReleaseComment(info);
        return 0;
    }
    return 1;
}
