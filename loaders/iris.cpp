#include "loaders/iris.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t IRISMagic = 474;
constexpr long IRISHeaderBytes = 512;
constexpr int WorkPixelBytes = 4;
constexpr int32_t WorkChannels = 4; // a work pixel has room for channels 0 to 3

long FileLength;
const char *ReasonText = "";
// One flag per work-buffer row: whether any data reached it. Rows without
// data stay zero, and the conversion leaves them out.
std::vector<uint8_t> RowHasData;

// Fills table with the 32-bit big-endian values of byteCount bytes; the
// entries past the end of the file stay as they were.
void IRISReadTable(FILE *stream, uint32_t *table, size_t byteCount) {
    uint8_t block[4096];
    size_t entry = 0;
    while (byteCount >= 4) {
        size_t want = byteCount < sizeof block ? byteCount & ~size_t{3} : sizeof block;
        size_t got = fread(block, 1, want, stream);
        for (size_t i = 0; i + 4 <= got; i += 4)
            table[entry++] = (uint32_t{block[i]} << 24) | (uint32_t{block[i + 1]} << 16) |
                             (uint32_t{block[i + 2]} << 8) | block[i + 3];
        if (got < want) return;
        byteCount -= want;
    }
}

// Expands one encoded row of sourceBytes bytes into at most pixelCount
// pixels, four bytes apart. Packets that reach past either end are cut.
void IRISExpandRow(uint8_t *destination, int32_t pixelCount, const uint8_t *source,
                   size_t sourceBytes) {
    const uint8_t *sourceEnd = source + sourceBytes;
    while (source < sourceEnd && pixelCount > 0) {
        uint8_t control = *source++;
        int32_t count = control & 0x7F;
        if (count == 0) return;
        if (count > pixelCount) count = pixelCount;
        pixelCount -= count;
        if (control & 0x80) {
            if (count > sourceEnd - source) count = static_cast<int32_t>(sourceEnd - source);
            for (; count >= 8; count -= 8, destination += 32, source += 8)
                for (int k = 0; k < 8; ++k)
                    destination[4 * k] = source[k];
            for (; count > 0; --count, destination += 4)
                *destination = *source++;
        } else {
            if (source == sourceEnd) return;
            uint8_t value = *source++;
            for (; count >= 8; count -= 8, destination += 32)
                for (int k = 0; k < 8; ++k)
                    destination[4 * k] = value;
            for (; count > 0; --count, destination += 4)
                *destination = value;
        }
    }
}

void IRISInterleaveRow(uint8_t *destination, const uint8_t *source, size_t count) {
    for (size_t i = 0; i < count; ++i)
        destination[4 * i] = source[i];
}

uint8_t *WorkRow(uint8_t *work, const IRISHeader &header, int32_t y, int32_t z) {
    return work + static_cast<size_t>(y) * static_cast<size_t>(header.xsize) * WorkPixelBytes +
           (3 - z);
}

uint8_t *ReadRunLengthImage(FILE *stream, const IRISHeader &header) {
    int32_t channels = header.zsize < WorkChannels ? header.zsize : WorkChannels;
    size_t usedEntries = static_cast<size_t>(header.ysize) * static_cast<size_t>(channels);
    size_t tableBytes =
        static_cast<size_t>(header.ysize) * static_cast<size_t>(header.zsize) * sizeof(uint32_t);
    size_t rowBufferBytes = 2 * static_cast<size_t>(header.xsize) + 10;

    uint32_t *starts = static_cast<uint32_t *>(calloc(usedEntries + 1, sizeof(uint32_t)));
    uint32_t *lengths = static_cast<uint32_t *>(calloc(usedEntries + 1, sizeof(uint32_t)));
    uint8_t *rowBuffer = static_cast<uint8_t *>(malloc(rowBufferBytes));
    uint8_t *work = nullptr;
    if (!starts || !lengths || !rowBuffer) {
        ReasonText = "out of memory";
    } else {
        // Only the entries of the channels kept are read; they lead each table.
        fseek(stream, IRISHeaderBytes, SEEK_SET);
        IRISReadTable(stream, starts, usedEntries * sizeof(uint32_t));
        if (channels < header.zsize)
            fseek(stream, static_cast<long>(IRISHeaderBytes + tableBytes), SEEK_SET);
        IRISReadTable(stream, lengths, usedEntries * sizeof(uint32_t));
        if (ferror(stream)) {
            ReasonText = "error reading scanline tables";
        } else {
            work = static_cast<uint8_t *>(
                calloc(static_cast<size_t>(header.xsize) * header.ysize, WorkPixelBytes));
            if (!work) ReasonText = "out of memory";
        }
    }
    if (!work) {
        free(starts);
        free(lengths);
        free(rowBuffer);
        return nullptr;
    }

    // A file written row by row has ascending offsets and is read front to
    // back; any other layout is read channel by channel.
    bool channelByChannel = false;
    uint32_t previous = 0;
    for (int32_t y = 0; y < header.ysize && !channelByChannel; ++y)
        for (int32_t z = 0; z < channels; ++z) {
            uint32_t start = starts[y + static_cast<size_t>(z) * header.ysize];
            if (start < previous) {
                channelByChannel = true;
                break;
            }
            previous = start;
        }

    int64_t position = IRISHeaderBytes + 2 * static_cast<int64_t>(tableBytes);
    fseek(stream, static_cast<long>(position), SEEK_SET);
    int32_t outer = channelByChannel ? channels : header.ysize;
    int32_t inner = channelByChannel ? header.ysize : channels;
    for (int32_t a = 0; a < outer; ++a)
        for (int32_t b = 0; b < inner; ++b) {
            int32_t y = channelByChannel ? b : a;
            int32_t z = channelByChannel ? a : b;
            size_t entry = y + static_cast<size_t>(z) * header.ysize;
            int64_t start = starts[entry];
            if (start != position && fseek(stream, static_cast<long>(start), SEEK_SET) != 0) {
                position = -1;
                continue;
            }
            // A row longer than the row buffer is cut to it.
            size_t want = lengths[entry] < rowBufferBytes ? lengths[entry] : rowBufferBytes;
            size_t got = fread(rowBuffer, 1, want, stream);
            position = start + static_cast<int64_t>(got);
            if (got == 0) continue;
            IRISExpandRow(WorkRow(work, header, y, z), header.xsize, rowBuffer, got);
            RowHasData[y] = 1;
        }

    free(starts);
    free(lengths);
    free(rowBuffer);
    return work;
}

uint8_t *ReadVerbatimImage(FILE *stream, const IRISHeader &header) {
    int32_t channels = header.zsize < WorkChannels ? header.zsize : WorkChannels;
    size_t rowBytes = static_cast<size_t>(header.xsize);
    uint8_t *rowBuffer = static_cast<uint8_t *>(malloc(rowBytes));
    uint8_t *work = static_cast<uint8_t *>(
        calloc(rowBytes * static_cast<size_t>(header.ysize), WorkPixelBytes));
    if (!rowBuffer || !work) {
        free(rowBuffer);
        free(work);
        ReasonText = "out of memory";
        return nullptr;
    }
    fseek(stream, IRISHeaderBytes, SEEK_SET);
    bool endOfData = false;
    for (int32_t z = 0; z < channels && !endOfData; ++z)
        for (int32_t y = 0; y < header.ysize; ++y) {
            size_t got = fread(rowBuffer, 1, rowBytes, stream);
            IRISInterleaveRow(WorkRow(work, header, y, z), rowBuffer, got);
            if (got > 0) RowHasData[y] = 1;
            if (got < rowBytes) {
                endOfData = true;
                break;
            }
        }
    free(rowBuffer);
    return work;
}

// Turns the bottom-up work buffer into the top-down picture: channel 0 alone
// for greyscale, channels 0 to 2 as red, green, blue otherwise.
void ConvertWorkBuffer(const uint8_t *work, const IRISHeader &header, bool colour,
                       uint8_t *pixels) {
    size_t width = static_cast<size_t>(header.xsize);
    for (int32_t r = 0; r < header.ysize; ++r) {
        int32_t y = header.ysize - 1 - r;
        if (!RowHasData[y]) continue;
        const uint8_t *from = work + static_cast<size_t>(y) * width * WorkPixelBytes;
        if (colour) {
            uint8_t *to = pixels + static_cast<size_t>(r) * width * 3;
            for (size_t x = 0; x < width; ++x) {
                to[3 * x] = from[4 * x + 3];
                to[3 * x + 1] = from[4 * x + 2];
                to[3 * x + 2] = from[4 * x + 1];
            }
        } else {
            uint8_t *to = pixels + static_cast<size_t>(r) * width;
            for (size_t x = 0; x < width; ++x)
                to[x] = from[4 * x + 3];
        }
    }
}

int Fail(FILE *stream, const char *fileName, const char *reason) {
    if (stream) fclose(stream);
    return IRISError(fileName, reason);
}

} // namespace

uint8_t *ReadIRISImage(FILE *stream, const IRISHeader *header) {
    ReasonText = "";
    if (header->bytesPerChannel != 1) {
        ReasonText = "image must have 1 byte per pix chan";
        return nullptr;
    }
    if (!PictureSizeAllowed(header->xsize, header->ysize, WorkPixelBytes)) {
        ReasonText = "bad image size";
        return nullptr;
    }
    RowHasData.assign(static_cast<size_t>(header->ysize), 0);
    if (header->storage == 1) return ReadRunLengthImage(stream, *header);
    return ReadVerbatimImage(stream, *header);
}

int LoadIRIS(const char *fileName, PicInfo *info) {
    IRISHeader header;
    memset(&header, 0, sizeof header);
    FILE *stream = fopen(fileName, "rb");
    if (!stream) return Fail(nullptr, fileName, "can't open file");
    FileLength = FileSize(stream);

    header.magic = ReadBE16(stream);
    int32_t storageWord = ReadBE16(stream);
    header.storage = storageWord >> 8;
    header.bytesPerChannel = storageWord & 0xFF;
    header.dimension = ReadBE16(stream);
    header.xsize = ReadBE16(stream);
    header.ysize = ReadBE16(stream);
    header.zsize = ReadBE16(stream);
    if (ferror(stream)) return Fail(stream, fileName, "error in header info");
    if (header.magic != IRISMagic) return Fail(stream, fileName, "bad magic number");

    uint8_t *work = ReadIRISImage(stream, &header);
    if (!work) {
        fclose(stream);
        return *ReasonText ? IRISError(fileName, ReasonText) : 0;
    }
    bool truncated = ferror(stream) != 0;
    fclose(stream);

    bool colour = header.zsize >= 3;
    uint8_t *pixels = static_cast<uint8_t *>(
        calloc(static_cast<size_t>(header.xsize) * header.ysize, colour ? 3 : 1));
    if (!pixels) {
        free(work);
        std::vector<uint8_t>().swap(RowHasData);
        return IRISError(fileName, "out of memory");
    }
    ConvertWorkBuffer(work, header, colour, pixels);
    const char *compression = header.storage == 1 ? ", RLE compressed." : ".";
    if (colour) {
        info->pixelKind = Pixels24;
        info->colourKind = ColourFull;
        snprintf(info->infoLong, sizeof info->infoLong, "IRIS RGB format%s  (%ld bytes)",
                 compression, FileLength);
        snprintf(info->infoShort, sizeof info->infoShort, "%dx%d IRIS RGB.", header.xsize,
                 header.ysize);
    } else {
        info->pixelKind = Pixels8;
        info->colourKind = ColourGrey;
        for (int i = 0; i < 256; ++i)
            info->mapRed[i] = info->mapGreen[i] = info->mapBlue[i] = static_cast<uint8_t>(i);
        snprintf(info->infoLong, sizeof info->infoLong, "IRIS Greyscale format%s  (%ld bytes)",
                 compression, FileLength);
        snprintf(info->infoShort, sizeof info->infoShort, "%dx%d IRIS Greyscale.", header.xsize,
                 header.ysize);
    }
    info->pixels = pixels;
    info->fileFormat = FileFormatIris;

    free(work);
    std::vector<uint8_t>().swap(RowHasData);
    if (truncated) IRISError(fileName, "File appears to be truncated.");
    info->width = header.xsize;
    info->height = header.ysize;
    info->comment = nullptr;
    return 1;
}
