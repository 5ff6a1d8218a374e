#include "loaders/pbm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loaders/file_reading.h"
#include "loaders/packed_pixels.h"

namespace {

// Every read goes through the unlocked byte read: the stream is this loader's
// own and the program has one thread.

// Longest comment line kept, not counting its line feed.
constexpr size_t CommentLineMax = 250;

// Appends length bytes to the record's comment. When the text cannot be
// allocated or enlarged the line is dropped and the comment stays as it was
// (null when there was none yet).
void AppendCommentLine(PbmLoad *load, const char *line, size_t length) {
    CommentText &comment = load->info->comment;
    if (comment.get() != load->commentBuilt) {
        load->commentLength = comment ? strlen(comment.get()) : 0;
        load->commentRoom = comment ? load->commentLength + 1 : 0;
        load->commentBuilt = comment.get();
    }
    size_t needed = load->commentLength + length + 1;
    if (needed > load->commentRoom) {
        size_t room = std::max(needed, load->commentRoom * 2);
        char *grown = static_cast<char *>(realloc(comment.get(), room));
        if (!grown) return;
        (void)comment.release(); // realloc has taken it over
        comment.reset(grown);
        load->commentBuilt = grown;
        load->commentRoom = room;
    }
    memcpy(comment.get() + load->commentLength, line, length);
    load->commentLength += length;
    comment[load->commentLength] = '\0';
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
int ReadComment(PbmLoad *load, bool dropFirstBlank) {
    char line[CommentLineMax + 1];
    size_t length = 0;
    int c;
    while ((c = getc_unlocked(load->stream)) != EOF && c != '\n') {
        if (c == ' ' && dropFirstBlank) {
            dropFirstBlank = false;
            continue;
        }
        if (length < CommentLineMax) line[length++] = static_cast<char>(c);
    }
    line[length++] = '\n';
    AppendCommentLine(load, line, length);
    return c;
}

// The next "0" or "1" of ascii bitmap data as 0 or 1; 0 at the end of the
// file. Nothing after the bit is consumed.
int ReadAsciiBit(PbmLoad *load) {
    int c = getc_unlocked(load->stream);
    for (;;) {
        if (c == '#') c = ReadComment(load, false);
        if (c == EOF) return 0;
        if (c == '0' || c == '1') break;
        if (!IsSeparator(c)) load->garbageSeen = true;
        c = getc_unlocked(load->stream);
    }
    ++load->numbersRead;
    return c - '0';
}

// The next decimal number (ReadAsciiNumber), kept inline so that the
// decoders' sample loops do not pay a call per sample.
inline int32_t ReadNumber(PbmLoad *load) {
    FILE *const stream = load->stream;
    int c = getc_unlocked(stream);
    for (;;) {
        if (c == '#') c = ReadComment(load, true);
        if (c == EOF) return 0;
        if (IsDigit(c)) break;
        if (!IsSeparator(c)) load->garbageSeen = true;
        c = getc_unlocked(stream);
    }
    int32_t value = 0;
    while (IsDigit(c)) {
        int32_t digit = c - '0';
        value = value > (INT32_MAX - digit) / 10 ? INT32_MAX : value * 10 + digit;
        c = getc_unlocked(stream);
    }
    if (c == EOF) return value;
    ++load->numbersRead; // the character that ended the number has been consumed
    return value;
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

// Bytes read at a time into the work buffers of raw data that is not
// stored as it stands: a hostile header then costs no more than the file.
constexpr size_t ReadChunk = 64 * 1024;

// Reads count two-byte samples (most significant byte first, as raw files
// with a maximum above 255 hold them) and stores each scaled to 0..255 with
// rounding, v * 255 / maxval, as netpbm scales samples; a sample above the
// maximum is full intensity. Reads whole blocks up to the end of the file.
// Returns the number of samples stored.
size_t ReadWideSamples(FILE *stream, uint8_t *out, size_t count, int32_t maxval) {
    // Every two-byte value has an entry: those above the maximum are 255.
    std::vector<uint8_t> scale(65536, 255);
    for (int32_t v = 0; v <= maxval; ++v)
        scale[v] = static_cast<uint8_t>((int64_t{v} * 255 + maxval / 2) / maxval);
    std::vector<uint8_t> block(ReadChunk);
    size_t stored = 0;
    while (stored < count) {
        const size_t wanted = std::min(count - stored, ReadChunk / 2);
        const size_t got = fread(block.data(), 1, 2 * wanted, stream) / 2;
        const uint8_t *bytes = block.data();
        uint8_t *to = out + stored;
        for (size_t i = 0; i < got; ++i)
            to[i] = scale[BE16At(bytes + 2 * i)];
        stored += got;
        if (got < wanted) break;
    }
    return stored;
}

// Allocates the zero-filled picture and fills the record's pixels and texts
// ("PGM, raw format.  (N bytes)", "WxH PGM."). Returns null when the size is
// refused or memory runs out, after reporting it (noMemoryText may be null).
uint8_t *StartPicture(PbmLoad *load, LoadStatus *status, const char *format, bool raw,
                      int bytesPerPixel, const char *noMemoryText) {
    PicInfo *info = load->info;
    int32_t w = info->width, h = info->height;
    if (NotePictureSizeError(status, w, h, bytesPerPixel, "Invalid picture size.") !=
        LoadError::None) {
        PBMError(status, load->fileName, "Invalid picture size.");
        return nullptr;
    }
    size_t count =
        static_cast<size_t>(bytesPerPixel) * static_cast<size_t>(w) * static_cast<size_t>(h);
    PictureBuffer pic = NewPicture(count);
    if (!pic) {
        NoteLoadError(status, LoadError::OutOfMemory, noMemoryText ? noMemoryText : "");
        if (noMemoryText) PBMError(status, load->fileName, noMemoryText);
        return nullptr;
    }
    info->pixels = std::move(pic);
    info->pixelKind = bytesPerPixel == 1 ? Pixels8 : Pixels24;
    snprintf(info->infoLong, sizeof info->infoLong, "%s, %s format.  (%ld bytes)", format,
             raw ? "raw" : "ascii", load->fileSize);
    snprintf(info->infoShort, sizeof info->infoShort, "%dx%d %s.", w, h, format);
    return info->pixels.get();
}

// A file that ends before its samples do: the loader's note, and the damage
// with the rows that were decoded whole; the rows after the last sample
// stored were never touched.
void NoteTruncated(PbmLoad *load, LoadStatus *status, size_t samplesStored, size_t rowSamples) {
    const char *note = "File appears to be truncated.";
    PBMError(status, load->fileName, note);
    NoteDamage(status, note, static_cast<int64_t>(samplesStored / rowSamples));
    NoteRowsWritten(status, 0, static_cast<int64_t>((samplesStored + rowSamples - 1) / rowSamples));
}

int DecodePBM(PbmLoad *load, LoadStatus *status, bool raw) {
    uint8_t *pic = StartPicture(load, status, "PBM", raw, 1, "couldn't malloc 'pic8'");
    if (!pic) return 0;
    PicInfo *info = load->info;
    FILE *const stream = load->stream;
    const int32_t w = info->width, h = info->height;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    info->colourKind = ColourBW;
    info->mapRed[0] = info->mapGreen[0] = info->mapBlue[0] = 255;
    info->mapRed[1] = info->mapGreen[1] = info->mapBlue[1] = 0;

    if (!raw) {
        load->numbersRead = 0;
        size_t i = 0;
        for (; i < count; ++i) {
            pic[i] = static_cast<uint8_t>(ReadAsciiBit(load));
            if (StreamEnded(stream)) break;
        }
        if (load->numbersRead != count)
            NoteTruncated(load, status, std::min(i + 1, count), static_cast<size_t>(w));
        if (load->garbageSeen)
            return RefuseLoad(PBMError, load->fileName, status, LoadError::Damaged,
                              "Garbage characters in image data.");
        return 1;
    }

    // Raw: bit 7 first, each row starting on a new byte. Rows are read in
    // blocks and their bytes expanded eight pixels at a time. Missing bytes
    // read as 0, which the zero-filled buffer already holds.
    const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
    std::vector<uint8_t> bytes(std::min(rowBytes, ReadChunk));
    bool shortData = false;
    int32_t y = 0;
    for (; y < h && !shortData; ++y) {
        uint8_t *row = pic + static_cast<size_t>(y) * static_cast<size_t>(w);
        size_t x = 0; // pixels of the row stored
        for (size_t done = 0; done < rowBytes && !shortData;) {
            const size_t wanted = std::min(rowBytes - done, bytes.size());
            const size_t got = fread(bytes.data(), 1, wanted, stream);
            shortData = got < wanted;
            for (size_t i = 0; i < got; ++i, x += 8)
                memcpy(row + x, OneBitPixels.pixels[bytes[i]], std::min<size_t>(8, w - x));
            done += got;
        }
    }
    // y has passed the row the data ended in.
    if (shortData)
        NoteTruncated(load, status, static_cast<size_t>(y - 1) * static_cast<size_t>(w) + 1,
                      static_cast<size_t>(w));
    return 1;
}

int DecodePGM(PbmLoad *load, LoadStatus *status, bool raw, int32_t maxval) {
    uint8_t *pic = StartPicture(load, status, "PGM", raw, 1, "couldn't malloc 'pic8'");
    if (!pic) return 0;
    PicInfo *info = load->info;
    const size_t count = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
    info->colourKind = ColourGrey;

    const int32_t fileMaxval = maxval;
    int shift = ReduceMaximum(&maxval);
    for (int32_t i = 0; i <= maxval; ++i) {
        uint8_t grey = static_cast<uint8_t>((i * 255) / maxval);
        info->mapRed[i] = info->mapGreen[i] = info->mapBlue[i] = grey;
    }

    size_t written = 0; // samples written by the ascii reader
    if (raw && fileMaxval > 255) {
        // Two bytes a sample, scaled to 8 bits: the pixels are greys.
        SetGreyRamp(info);
        load->numbersRead = ReadWideSamples(load->stream, pic, count, fileMaxval);
    } else if (!raw) {
        FILE *const stream = load->stream;
        load->numbersRead = 0;
        for (; written < count; ++written) {
            pic[written] = static_cast<uint8_t>(ReadNumber(load) >> shift);
            if (StreamEnded(stream)) {
                ++written;
                break;
            }
        }
    } else {
        load->numbersRead = fread(pic, 1, count, load->stream);
    }
    if (load->numbersRead != count)
        NoteTruncated(load, status, std::max<size_t>(written, load->numbersRead),
                      static_cast<size_t>(info->width));
    if (load->garbageSeen)
        return RefuseLoad(PBMError, load->fileName, status, LoadError::Damaged,
                          "Garbage characters in image data.");
    return 1;
}

int DecodePPM(PbmLoad *load, LoadStatus *status, bool raw, int32_t maxval) {
    uint8_t *pic = StartPicture(load, status, "PPM", raw, 3, nullptr);
    if (!pic) return 0;
    PicInfo *info = load->info;
    const size_t count = 3 * static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
    info->colourKind = ColourFull;

    const int32_t fileMaxval = maxval;
    int shift = ReduceMaximum(&maxval);
    size_t stored = 0; // samples written from the file; the rest stay 0
    if (raw && fileMaxval > 255) {
        // Two bytes a sample, scaled to 8 bits as they are read.
        load->numbersRead = ReadWideSamples(load->stream, pic, count, fileMaxval);
        maxval = 255;
    } else if (!raw) {
        FILE *const stream = load->stream;
        load->numbersRead = 0;
        while (stored < count) {
            pic[stored++] = static_cast<uint8_t>(ReadNumber(load) >> shift);
            if (StreamEnded(stream)) break;
        }
    } else {
        load->numbersRead = stored = fread(pic, 1, count, load->stream);
    }
    if (load->numbersRead != count)
        NoteTruncated(load, status, std::max<size_t>(stored, load->numbersRead),
                      3 * static_cast<size_t>(info->width));
    if (load->garbageSeen)
        return RefuseLoad(PBMError, load->fileName, status, LoadError::Damaged,
                          "Garbage characters in image data.");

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

int32_t ReadAsciiNumber(PbmLoad *load) {
    return ReadNumber(load);
}

int LoadPBM(const char *fileName, PicInfo *info, LoadStatus *status) {
    info->pixels.reset();
    info->comment.reset();

    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return PBMError(status, fileName, "can't open file");
    PbmLoad load{file.get(), info};
    load.fileName = fileName;
    load.fileSize = FileSize(load.stream);

    int p = getc_unlocked(load.stream);
    int kind = getc_unlocked(load.stream) - '0';
    if (p != 'P' || kind < 1 || kind > 6) {
        const bool pam = p == 'P' && kind == 7;
        PBMError(status, fileName, "unknown format");
        NoteLoadError(status, pam ? LoadError::KindNotRead : LoadError::NotAPicture,
                      pam ? "PAM (P7)" : "unknown format");
        return 0;
    }

    info->width = ReadAsciiNumber(&load);
    info->height = ReadAsciiNumber(&load);
    int32_t maxval = 0;
    if (kind != 1 && kind != 4) {
        maxval = ReadAsciiNumber(&load);
        if (maxval < 1) load.garbageSeen = true;
    }
    if (load.garbageSeen) {
        info->comment.reset();
        return RefuseLoad(PBMError, fileName, status, LoadError::Damaged,
                          "Garbage characters in header.");
    }
    // Raw samples are one byte up to 255 and two bytes up to 65535; no raw
    // file can hold a larger one.
    if (kind >= 5 && maxval > 65535) {
        info->comment.reset();
        return RefuseLoad(PBMError, fileName, status, LoadError::Damaged,
                          "Maximum sample value above 65535.");
    }

    bool raw = kind >= 4;
    info->fileFormat = raw ? FileFormatPbmRaw : FileFormatPbmAscii;
    int result;
    if (kind == 1 || kind == 4)
        result = DecodePBM(&load, status, raw);
    else if (kind == 2 || kind == 5)
        result = DecodePGM(&load, status, raw, maxval);
    else
        result = DecodePPM(&load, status, raw, maxval);
    file.reset();

    if (!result) {
        info->pixels.reset();
        info->comment.reset();
        return 0;
    }
    return 1;
}
