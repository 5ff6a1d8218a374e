#include "loaders/rle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "loaders/file_reading.h"

namespace {

constexpr int RLEMagicLow = 0x52;
constexpr int RLEMagicHigh = 0xCC;

constexpr int FlagClearFirst = 0x01;
constexpr int FlagNoBackground = 0x02;
constexpr int FlagComment = 0x08;

constexpr int OpSkipLines = 1;
constexpr int OpSetChannel = 2;
constexpr int OpSkipPixels = 3;
constexpr int OpByteData = 5;
constexpr int OpRunData = 6;
constexpr int OpEndOfImage = 7;
constexpr int OpCodeMask = 0x3F;
constexpr int LongOperandBit = 0x40;

// 2^16 entries per colour map channel is the most the format's 16-bit
// pixel values can address; longer maps are refused as a bad header.
constexpr int MaxMapLength = 16;

struct RLEHeader {
    int32_t xPosition;
    int32_t yPosition;
    int32_t width;
    int32_t height;
    int flags;
    int channels;
    int bitsPerPixel;
    int mapChannels;
    int mapLength;
};

// What the decoder writes into: the top-down pixel buffer and the lines
// (counted from the bottom) that are ready to take pixels. Lines become
// ready in order, the background going in first when the file asks for
// it, so that lines the file never reaches cost nothing.
struct Canvas {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
    int bytesPerPixel;
    int channelLimit; // channels at or above this are dropped (alpha is 255)
    bool fillBackground;
    uint8_t background[3];
    int32_t readyLines;
    // The lowest and highest line written (lowest > highest: none).
    int64_t lowestWritten = INT64_MAX;
    int64_t highestWritten = -1;
};

uint8_t *RowOfLine(const Canvas &canvas, int64_t line) {
    size_t row = static_cast<size_t>(canvas.height - 1 - line);
    return canvas.pixels + row * static_cast<size_t>(canvas.width) * canvas.bytesPerPixel;
}

void FillPixels(uint8_t *to, size_t pixelCount, const uint8_t *pixel, int bytesPerPixel) {
    if (bytesPerPixel == 1) {
        memset(to, pixel[0], pixelCount);
        return;
    }
    for (size_t i = 0; i < pixelCount; ++i)
        memcpy(to + 3 * i, pixel, 3);
}

void MakeLinesReady(Canvas &canvas, int64_t line) {
    // Lines are filled from the bottom one up.
    canvas.lowestWritten = std::min(canvas.lowestWritten, canvas.fillBackground ? 0 : line);
    canvas.highestWritten = std::max(canvas.highestWritten, line);
    if (!canvas.fillBackground) {
        if (line >= canvas.readyLines) canvas.readyLines = static_cast<int32_t>(line + 1);
        return;
    }
    for (; canvas.readyLines <= line; ++canvas.readyLines)
        FillPixels(RowOfLine(canvas, canvas.readyLines), static_cast<size_t>(canvas.width),
                   canvas.background, canvas.bytesPerPixel);
}

// Stores count pixels of value from position x of line y in the current
// channel, keeping only those inside the picture.
void StoreRun(Canvas &canvas, int64_t y, int64_t x, int64_t count, int channel, uint8_t value) {
    if (channel >= canvas.channelLimit || y >= canvas.height || x >= canvas.width) return;
    int64_t end = x + count < canvas.width ? x + count : canvas.width;
    MakeLinesReady(canvas, y);
    uint8_t *row = RowOfLine(canvas, y);
    for (int64_t at = x; at < end; ++at)
        row[at * canvas.bytesPerPixel + channel] = value;
}

// Stores count bytes as the pixels from position x of line y in the current
// channel, keeping only those inside the picture.
void StoreBytes(Canvas &canvas, int64_t y, int64_t x, const uint8_t *bytes, size_t count,
                int channel) {
    if (count == 0 || channel >= canvas.channelLimit || y >= canvas.height || x >= canvas.width)
        return;
    const int64_t end = x + static_cast<int64_t>(count) < canvas.width
                            ? x + static_cast<int64_t>(count)
                            : canvas.width;
    MakeLinesReady(canvas, y);
    uint8_t *to = RowOfLine(canvas, y) + x * canvas.bytesPerPixel + channel;
    for (int64_t at = x; at < end; ++at, to += canvas.bytesPerPixel)
        *to = bytes[at - x];
}

// Reads a short (one byte) or long (filler byte, then 16 bits) operand.
// Returns false at the end of the file.
bool ReadOperand(FILE *stream, bool isLong, int64_t *value) {
    if (isLong) {
        getc(stream);
        int32_t word = ReadLE16(stream);
        if (feof(stream)) return false;
        *value = word;
        return true;
    }
    int byte = getc(stream);
    if (byte == EOF) return false;
    *value = byte;
    return true;
}

// Where the decoding stopped: at the end-of-image opcode, or where the data
// ended; and the line the cursor was on (the lines below it are done).
struct DecodeEnd {
    bool endOfImage;
    int64_t line;
};

// The stream is this loader's own and the program has one thread: the
// unlocked byte read is safe here.
DecodeEnd DecodeOpcodes(FILE *stream, Canvas &canvas) {
    int64_t y = 0;
    int64_t x = 0;
    int channel = 0;
    for (;;) {
        int opcode = getc_unlocked(stream);
        if (opcode == EOF) return DecodeEnd{false, y};
        bool isLong = (opcode & LongOperandBit) != 0;
        int64_t count = 0;
        switch (opcode & OpCodeMask) {
        case OpSkipLines:
            if (!ReadOperand(stream, isLong, &count)) return DecodeEnd{false, y};
            y += count;
            x = 0;
            break;
        case OpSetChannel:
            channel = getc_unlocked(stream);
            if (channel == EOF) return DecodeEnd{false, y};
            x = 0;
            break;
        case OpSkipPixels:
            if (!ReadOperand(stream, isLong, &count)) return DecodeEnd{false, y};
            x += count;
            break;
        case OpByteData: {
            if (!ReadOperand(stream, isLong, &count)) return DecodeEnd{false, y};
            // count + 1 bytes, read a block at a time; those read before the
            // end of the file are stored.
            uint8_t block[4096];
            for (int64_t done = 0; done <= count;) {
                const size_t want = static_cast<size_t>(std::min<int64_t>(count + 1 - done, 4096));
                const size_t got = fread(block, 1, want, stream);
                StoreBytes(canvas, y, x + done, block, got, channel);
                if (got < want) return DecodeEnd{false, y};
                done += static_cast<int64_t>(got);
            }
            if ((count + 1) % 2 == 1) getc_unlocked(stream);
            x += count + 1;
            break;
        }
        case OpRunData: {
            if (!ReadOperand(stream, isLong, &count)) return DecodeEnd{false, y};
            int value = getc_unlocked(stream);
            getc_unlocked(stream); // the value is the first byte of a 16-bit word
            if (value == EOF) return DecodeEnd{false, y};
            StoreRun(canvas, y, x, count + 1, channel, static_cast<uint8_t>(value));
            x += count + 1;
            break;
        }
        case OpEndOfImage: return DecodeEnd{true, y};
        default: break;
        }
    }
}

enum class MapUse { None, AllBytesThroughMap0, ChannelsThroughOwnMaps };

void ApplyColourMap(uint8_t *pixels, size_t pixelCount, int bytesPerPixel, MapUse use,
                    const uint8_t maps[3][256], int mask) {
    if (use == MapUse::AllBytesThroughMap0) {
        size_t bytes = pixelCount * bytesPerPixel;
        for (size_t i = 0; i < bytes; ++i)
            pixels[i] = maps[0][pixels[i] & mask];
    } else if (use == MapUse::ChannelsThroughOwnMaps) {
        for (size_t i = 0; i < pixelCount; ++i)
            for (int c = 0; c < 3; ++c)
                pixels[3 * i + c] = maps[c][pixels[3 * i + c] & mask];
    }
}

// A header value that is refused: what is shown, and the cause behind it.
struct HeaderRefusal {
    const char *message;
    LoadError cause;
    char detail[sizeof LoadStatus::detail];
};

// Checks the header's values in order; each check that fails replaces the
// refusal of the one before. Returns false when one failed.
bool HeaderAccepted(const RLEHeader &header, HeaderRefusal *refusal) {
    bool accepted = true;
    auto refuse = [&](const char *message, LoadError cause, const char *detail) {
        accepted = false;
        refusal->message = message;
        refusal->cause = cause;
        snprintf(refusal->detail, sizeof refusal->detail, "%s", detail);
    };
    if (header.channels == 0 || header.channels == 2)
        refuse("Unsupt. # of channels in RLE file.\n",
               header.channels == 2 ? LoadError::KindNotRead : LoadError::Damaged,
               header.channels == 2 ? "two-channel RLE" : "Unsupt. # of channels in RLE file.");
    if (header.bitsPerPixel != 8) {
        char kind[32];
        snprintf(kind, sizeof kind, "%d-bit RLE", header.bitsPerPixel);
        refuse("Only 8-bit pixels supported in RLE files.\n", LoadError::KindNotRead, kind);
    }
    if (header.mapChannels != 0 && header.mapChannels != 1 && header.mapChannels != 3 &&
        header.mapChannels != header.channels)
        refuse("Invalid # of colormap channels in RLE file.\n", LoadError::Damaged,
               "Invalid # of colormap channels in RLE file.");
    if (header.width < 1 || header.height < 1)
        refuse("Bogus size in RLE header.\n", LoadError::Damaged, "Bogus size in RLE header.");
    return accepted;
}

} // namespace

int LoadRLE(const char *fileName, PicInfo *info, LoadStatus *status) {
    info->pixelKind = Pixels8;
    info->pixels.reset();
    info->comment.reset();

    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return RLEError(status, fileName, "unable to open file");
    FILE *const stream = file.get();
    long fileSize = FileSize(stream);

    int magicLow = getc(stream);
    int magicHigh = getc(stream);
    if (magicLow != RLEMagicLow || magicHigh != RLEMagicHigh)
        return RefuseLoad(RLEError, fileName, status, LoadError::NotAPicture,
                          "unrecognized magic number");

    RLEHeader header;
    header.xPosition = ReadLE16(stream);
    header.yPosition = ReadLE16(stream);
    header.width = ReadLE16(stream);
    header.height = ReadLE16(stream);
    header.flags = getc(stream);
    header.channels = getc(stream);
    header.bitsPerPixel = getc(stream);
    header.mapChannels = getc(stream);
    header.mapLength = getc(stream);

    uint8_t background[256] = {0};
    if (!(header.flags & FlagNoBackground)) {
        for (int c = 0; c < header.channels; ++c)
            background[c] = static_cast<uint8_t>(getc(stream));
    } else {
        getc(stream);
    }
    if (header.channels % 2 == 0) getc(stream);

    if (header.mapChannels > 0 && header.mapLength < 0)
        return RefuseLoad(RLEError, fileName, status, LoadError::Damaged,
                          "EOF reached in RLE header.\n");
    if (header.mapChannels > 0 && header.mapLength > MaxMapLength)
        return RefuseLoad(RLEError, fileName, status, LoadError::Damaged,
                          "Bogus size in RLE header.\n");

    // Entries the file does not supply keep the grey ramp; so does a
    // one-channel picture without a colour map.
    uint8_t maps[3][256];
    SetGreyRamp(maps[0], maps[1], maps[2]);
    int32_t mapEntries = header.mapChannels > 0 ? int32_t{1} << header.mapLength : 0;
    for (int c = 0; c < header.mapChannels && !feof(stream); ++c) {
        for (int32_t e = 0; e < mapEntries; ++e) {
            int32_t value = ReadLE16(stream);
            if (feof(stream)) break;
            if (c < 3 && e < 256) maps[c][e] = static_cast<uint8_t>(value >> 8);
        }
    }

    CommentText comment;
    if (header.flags & FlagComment) {
        int32_t length = ReadLE16(stream);
        if (length > 0) {
            comment.reset(static_cast<char *>(malloc(static_cast<size_t>(length) + 1)));
            int32_t stored = 0;
            for (; stored < length; ++stored) {
                int byte = getc(stream);
                if (byte == EOF) break;
                if (comment) comment[stored] = byte == 0 ? '\n' : static_cast<char>(byte);
            }
            if (comment) comment[stored] = '\0';
            if (length % 2 == 1) getc(stream);
        }
    }

    if (ferror(stream))
        return RefuseLoad(RLEError, fileName, status, LoadError::Damaged,
                          "EOF reached in RLE header.\n");
    if (HeaderRefusal refusal; !HeaderAccepted(header, &refusal))
        return RefuseLoad(RLEError, fileName, status, refusal.cause, refusal.message,
                          refusal.detail);

    Canvas canvas;
    canvas.width = header.width;
    canvas.height = header.height;
    canvas.bytesPerPixel = header.channels == 1 ? 1 : 3;
    canvas.channelLimit = header.channels < 3 ? header.channels : 3;
    canvas.fillBackground = (header.flags & FlagClearFirst) && !(header.flags & FlagNoBackground);
    memcpy(canvas.background, background, 3);
    canvas.readyLines = 0;
    if (NotePictureSizeError(status, header.width, header.height, canvas.bytesPerPixel) !=
        LoadError::None)
        return RLEError(status, fileName, "unable to allocate image data.\n");
    PictureBuffer pixels =
        NewPicture(static_cast<size_t>(header.width) * static_cast<size_t>(header.height) *
                   static_cast<size_t>(canvas.bytesPerPixel));
    if (!pixels)
        return RefuseLoad(RLEError, fileName, status, LoadError::OutOfMemory,
                          "unable to allocate image data.\n");
    canvas.pixels = pixels.get();

    const DecodeEnd end = DecodeOpcodes(stream, canvas);
    // Data that ends before the end-of-image opcode and before the top line
    // leaves a picture in part: the lines above the last one reached were
    // never touched and stay so.
    const bool damaged = !end.endOfImage && canvas.readyLines < header.height;
    if (damaged)
        NoteDamage(status, "file ends in the image data",
                   std::clamp<int64_t>(end.line, 0, canvas.readyLines));

    if (ferror(stream)) RLEError(status, fileName, "RLE file appears to be truncated.");
    file.reset();

    MapUse use = MapUse::None;
    if (header.mapChannels == 1)
        use = MapUse::AllBytesThroughMap0;
    else if (header.mapChannels >= 3 && header.channels >= 3)
        use = MapUse::ChannelsThroughOwnMaps;
    int mask = use == MapUse::None ? 0xFF : (1 << header.mapLength) - 1;
    size_t rowPixels = static_cast<size_t>(header.width);
    size_t readyRows = static_cast<size_t>(canvas.readyLines);
    ApplyColourMap(RowOfLine(canvas, canvas.readyLines - 1), readyRows * rowPixels,
                   canvas.bytesPerPixel, use, maps, mask);
    if (use != MapUse::None && readyRows > 0) canvas.lowestWritten = 0; // mapped from line 0 up
    // Lines the file never reached are still zero: give them what the
    // background, or a zero pixel, becomes through the colour map, unless
    // the file was cut short before them.
    uint8_t blank[3] = {0, 0, 0};
    if (canvas.fillBackground) memcpy(blank, canvas.background, 3);
    ApplyColourMap(blank, 1, canvas.bytesPerPixel, use, maps, mask);
    if ((blank[0] || blank[1] || blank[2]) && !damaged) {
        FillPixels(canvas.pixels, (header.height - readyRows) * rowPixels, blank,
                   canvas.bytesPerPixel);
    } else if (canvas.lowestWritten > canvas.highestWritten) {
        NoteRowsWritten(status, 0, 0); // lines skipped, none written
    } else {
        // Lines the file skipped over or never reached were not touched.
        NoteRowsWritten(status, header.height - 1 - canvas.highestWritten,
                        header.height - canvas.lowestWritten);
    }

    info->pixels = std::move(pixels);
    info->width = header.width;
    info->height = header.height;
    info->fileFormat = FileFormatNone;
    info->comment = std::move(comment);
    if (header.channels == 1 && header.mapChannels == 1) {
        info->pixelKind = Pixels8;
        info->colourKind = ColourGrey;
        snprintf(info->infoLong, sizeof info->infoLong, "Greyscale RLE.  (%ld bytes)", fileSize);
        SetGreyRamp(info);
    } else if (header.channels == 1) {
        info->pixelKind = Pixels8;
        info->colourKind = ColourFull;
        snprintf(info->infoLong, sizeof info->infoLong, "PseudoColor RLE.  (%ld bytes)", fileSize);
        memcpy(info->mapRed, maps[0], 256);
        memcpy(info->mapGreen, maps[1], 256);
        memcpy(info->mapBlue, maps[2], 256);
    } else {
        info->pixelKind = Pixels24;
        info->colourKind = ColourFull;
        snprintf(info->infoLong, sizeof info->infoLong, "TrueColor RLE.  (%ld bytes)", fileSize);
    }
    snprintf(info->infoShort, sizeof info->infoShort, "%dx%d RLE.", header.width, header.height);
    return 1;
}
