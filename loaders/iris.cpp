/*
 * Decodes IRIS image files into a top-down picture of 24-bit colour or 8-bit grey. LoadIRIS parses
 * the header and passes an IRISLoad, which carries the stream, header, per-row tallies and failure
 * cause, to ReadIRISImage. That picks the run-length or the verbatim reader, and both fill a work
 * buffer of four bytes per pixel in the file's bottom-up row order. ConvertWorkBuffer then flips
 * and packs the rows, and NoteIRISDamage turns the tallies into the damage report. Image data that
 * ends early still gives a picture, with zeros where nothing was read.
 */
#include "loaders/iris.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "loaders/file_reading.h"

namespace {

constexpr int32_t IRISMagic = 474;
constexpr long IRISHeaderBytes = 512;
constexpr int WorkPixelBytes = 4;
// Channels from the fifth on are never read; the readers clamp zsize to this, so WorkRow's offset
// 3 - z stays within 0 to 3.
constexpr int32_t WorkChannels = 4; // a work pixel has room for channels 0 to 3

// Fills table with the 32-bit big-endian values of byteCount bytes; the
// entries past the end of the file stay as they were.
void IRISReadTable(FILE *stream, uint32_t *table, size_t byteCount) {
    uint8_t block[4096];
    size_t entry = 0;
    while (byteCount >= 4) {
        // Rounded down to whole entries, so a block never splits a value between two reads.
        size_t want = byteCount < sizeof block ? byteCount & ~size_t{3} : sizeof block;
        size_t got = fread(block, 1, want, stream);
        // An entry cut by the end of the file is dropped rather than built from stale bytes of the
        // block.
        for (size_t i = 0; i + 4 <= got; i += 4)
            table[entry++] = BE32At(block + i);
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
        // The low seven bits are the pixel count, and a count of 0 ends the row. The high bit
        // tells literals from a run: 0x83 10 20 30 gives the pixels 10, 20, 30, while 0x05 7 gives
        // five pixels of 7.
        int32_t count = control & 0x7F;
        if (count == 0) return;
        if (count > pixelCount) count = pixelCount;
        pixelCount -= count;
        if (control & 0x80) {
            // pixelCount has already been reduced by the full count, which does no harm: a packet
            // cut here uses up the source, so the loop ends after it.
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

// Address of channel z in the first pixel of file row y. Channels lie in reverse within a pixel,
// so red is at byte 3, green at 2, blue at 1 and channel 3 at 0; ConvertWorkBuffer relies on this
// order.
uint8_t *WorkRow(uint8_t *work, const IRISHeader &header, int32_t y, int32_t z) {
    return work + static_cast<size_t>(y) * static_cast<size_t>(header.xsize) * WorkPixelBytes +
           (3 - z);
}

void NoteFailure(IRISLoad *load, LoadError cause, const char *reason) {
    load->cause = cause;
    load->reason = reason;
}

// Reads the offset and length tables, then seeks to each row of each kept channel and expands it
// into the work buffer. Null only when memory runs out or the tables hit a read error; missing
// rows are left to the tallies.
PictureBuffer ReadRunLengthImage(IRISLoad *load) {
    FILE *const stream = load->stream;
    const IRISHeader &header = load->header;
    int32_t channels = header.zsize < WorkChannels ? header.zsize : WorkChannels;
    size_t usedEntries = static_cast<size_t>(header.ysize) * static_cast<size_t>(channels);
    size_t tableBytes =
        static_cast<size_t>(header.ysize) * static_cast<size_t>(header.zsize) * sizeof(uint32_t);
    // The costliest sensible encoding spends two bytes on each pixel, a count of 1 and its value,
    // and the rest leaves room for the end marker. A row of 100 pixels gets 210 bytes.
    size_t rowBufferBytes = 2 * static_cast<size_t>(header.xsize) + 10;

    // Zeroed, so entries a short file lacks have length 0 and their rows are skipped. The extra
    // entry keeps the request above zero bytes when zsize is 0, where calloc may return null and
    // look like a lack of memory.
    MallocOwned<uint32_t[]> starts(
        static_cast<uint32_t *>(calloc(usedEntries + 1, sizeof(uint32_t))));
    MallocOwned<uint32_t[]> lengths(
        static_cast<uint32_t *>(calloc(usedEntries + 1, sizeof(uint32_t))));
    MallocOwned<uint8_t[]> rowBuffer(static_cast<uint8_t *>(malloc(rowBufferBytes)));
    if (!starts || !lengths || !rowBuffer) {
        NoteFailure(load, LoadError::OutOfMemory, "out of memory");
        return nullptr;
    }
    // Only the entries of the channels kept are read; they lead each table.
    fseek(stream, IRISHeaderBytes, SEEK_SET);
    IRISReadTable(stream, starts.get(), usedEntries * sizeof(uint32_t));
    // The length table starts after the offsets of all channels, kept or not. With 100 rows and 5
    // channels the offsets take 2,000 bytes but only 1,600 were read, so the stream must move to
    // 2,512.
    if (channels < header.zsize)
        fseek(stream, static_cast<long>(IRISHeaderBytes + tableBytes), SEEK_SET);
    IRISReadTable(stream, lengths.get(), usedEntries * sizeof(uint32_t));
    // Only a read error is refused here; tables cut by the end of the file pass.
    if (ferror(stream)) {
        NoteFailure(load, LoadError::Damaged, "error reading scanline tables");
        return nullptr;
    }
    PictureBuffer work =
        NewPicture(static_cast<size_t>(header.xsize) * header.ysize * WorkPixelBytes);
    if (!work) {
        NoteFailure(load, LoadError::OutOfMemory, "out of memory");
        return nullptr;
    }

    // A file written row by row has ascending offsets and is read front to
    // back; any other layout is read channel by channel.
    bool channelByChannel = false;
    uint32_t previous = 0;
    for (int32_t y = 0; y < header.ysize && !channelByChannel; ++y)
        for (int32_t z = 0; z < channels; ++z) {
            // Both tables are stored channel by channel. With 2 rows, 3 channels and offsets 560,
            // 570, 580, 590, 600, 610, this walk sees 560, 580, 600 and then 570, which is lower,
            // so the file is read by channel.
            uint32_t start = starts[y + static_cast<size_t>(z) * header.ysize];
            if (start < previous) {
                channelByChannel = true;
                break;
            }
            previous = start;
        }

    // Where the stream stands, tracked so that rows lying back to back need no seek. It starts
    // just past both tables.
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
                // No offset equals -1, so the next row is certain to seek instead of trusting an
                // unknown position.
                position = -1;
                continue;
            }
            // A row longer than the row buffer is cut to it.
            size_t want = lengths[entry] < rowBufferBytes ? lengths[entry] : rowBufferBytes;
            size_t got = fread(rowBuffer.get(), 1, want, stream);
            position = start + static_cast<int64_t>(got);
            // Either the table gives length 0 or the offset lies at or past the end of the file.
            // The channel stays zero in this row and neither tally counts it.
            if (got == 0) continue;
            IRISExpandRow(WorkRow(work.get(), header, y, z), header.xsize, rowBuffer.get(), got);
            load->rowHasData[y] = 1;
            if (got == want) ++load->rowChannelsWhole[y];
        }
    return work;
}

// Reads the channels as consecutive planes, each ysize rows of xsize bytes, with no tables to
// consult.
PictureBuffer ReadVerbatimImage(IRISLoad *load) {
    FILE *const stream = load->stream;
    const IRISHeader &header = load->header;
    int32_t channels = header.zsize < WorkChannels ? header.zsize : WorkChannels;
    size_t rowBytes = static_cast<size_t>(header.xsize);
    MallocOwned<uint8_t[]> rowBuffer(static_cast<uint8_t *>(malloc(rowBytes)));
    PictureBuffer work = NewPicture(rowBytes * static_cast<size_t>(header.ysize) * WorkPixelBytes);
    if (!rowBuffer || !work) {
        NoteFailure(load, LoadError::OutOfMemory, "out of memory");
        return nullptr;
    }
    fseek(stream, IRISHeaderBytes, SEEK_SET);
    bool endOfData = false;
    for (int32_t z = 0; z < channels && !endOfData; ++z)
        for (int32_t y = 0; y < header.ysize; ++y) {
            size_t got = fread(rowBuffer.get(), 1, rowBytes, stream);
            // A partial row is still stored, up to the bytes that came.
            IRISInterleaveRow(WorkRow(work.get(), header, y, z), rowBuffer.get(), got);
            if (got > 0) load->rowHasData[y] = 1;
            if (got == rowBytes) ++load->rowChannelsWhole[y];
            if (got < rowBytes) {
                // The break leaves only the row loop; this flag also stops the remaining channels,
                // whose data would come later in the file.
                endOfData = true;
                break;
            }
        }
    return work;
}

// Turns the bottom-up work buffer into the top-down picture: channel 0 alone
// for greyscale, channels 0 to 2 as red, green, blue otherwise.
void ConvertWorkBuffer(const IRISLoad &load, const uint8_t *work, bool colour, uint8_t *pixels) {
    const IRISHeader &header = load.header;
    size_t width = static_cast<size_t>(header.xsize);
    for (int32_t r = 0; r < header.ysize; ++r) {
        int32_t y = header.ysize - 1 - r;
        // The picture is zero-filled already, so skipping the row gives the same result without
        // touching its memory.
        if (!load.rowHasData[y]) continue;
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

// Rows that lack a channel's data make the picture damaged; the rows that
// got no data at all were never touched.
void NoteIRISDamage(const IRISLoad &load, LoadStatus *status) {
    const IRISHeader &header = load.header;
    const int32_t channels = header.zsize < WorkChannels ? header.zsize : WorkChannels;
    int64_t whole = 0;
    int32_t first = header.ysize, end = 0; // the band with data, top row first
    for (int32_t y = 0; y < header.ysize; ++y) {
        // Each channel kept must have been read in full, including a second or fourth one that the
        // conversion drops.
        if (load.rowChannelsWhole[y] >= channels) ++whole;
        if (!load.rowHasData[y]) continue;
        const int32_t r = header.ysize - 1 - y;
        first = std::min(first, r);
        end = std::max(end, r + 1);
    }
    if (whole >= header.ysize) return;
    // Without any data first is still ysize and end is 0, so the minimum gives the empty band 0 to
    // 0. With data in file rows 0 to 39 of 100, the band is 60 to 100.
    NoteRowsWritten(status, std::min(first, end), end);
    NoteDamage(status, "file ends in the image data", whole);
}

} // namespace

// Expects the stream and header to be set. On null, cause and reason say why, and LoadIRIS builds
// its status and message from them.
PictureBuffer ReadIRISImage(IRISLoad *load) {
    const IRISHeader &header = load->header;
    load->reason = "";
    load->cause = LoadError::None;
    if (header.bytesPerChannel != 1) {
        NoteFailure(load, header.bytesPerChannel == 2 ? LoadError::KindNotRead : LoadError::Damaged,
                    "image must have 1 byte per pix chan");
        return nullptr;
    }
    // Checked at four bytes per pixel, the size of the work buffer, which is larger than the final
    // picture. It must come before the tallies and buffers are sized from the header.
    if (LoadError sizeError = PictureSizeError(header.xsize, header.ysize, WorkPixelBytes);
        sizeError != LoadError::None) {
        NoteFailure(load, sizeError, "bad image size");
        return nullptr;
    }
    load->rowHasData.assign(static_cast<size_t>(header.ysize), 0);
    load->rowChannelsWhole.assign(static_cast<size_t>(header.ysize), 0);
    if (header.storage == 1) return ReadRunLengthImage(load);
    return ReadVerbatimImage(load);
}

int LoadIRIS(const char *fileName, PicInfo *info, LoadStatus *status) {
    FileOwner file = OpenPictureFile(fileName, status);
    if (!file) return IRISError(status, fileName, "can't open file");
    IRISLoad load;
    load.stream = file.get();
    IRISHeader &header = load.header;
    // Taken while the file is open; the descriptions need it after the file is closed.
    const long fileLength = FileSize(load.stream);

    header.magic = ReadBE16(load.stream);
    int32_t storageWord = ReadBE16(load.stream);
    // The word packs two bytes: 0x0101 means storage 1, run-length, with 1 byte per channel.
    header.storage = storageWord >> 8;
    header.bytesPerChannel = storageWord & 0xFF;
    header.dimension = ReadBE16(load.stream);
    header.xsize = ReadBE16(load.stream);
    header.ysize = ReadBE16(load.stream);
    header.zsize = ReadBE16(load.stream);
    if (ferror(load.stream))
        return RefuseLoad(IRISError, fileName, status, LoadError::Damaged, "error in header info");
    const bool headerCut = feof(load.stream) != 0; // its missing fields read as 0
    if (header.magic != IRISMagic)
        return RefuseLoad(IRISError, fileName, status, LoadError::NotAPicture, "bad magic number");

    PictureBuffer work = ReadIRISImage(&load);
    if (!work) {
        // Tested first, because fields read as 0 make ReadIRISImage refuse for a secondary reason,
        // such as 0 bytes per channel.
        if (headerCut) {
            NoteLoadError(status, LoadError::Damaged, "file ends in the header");
        } else if (load.cause == LoadError::KindNotRead) {
            char kind[32];
            snprintf(kind, sizeof kind, "%d-bit IRIS", 8 * header.bytesPerChannel);
            NoteLoadError(status, load.cause, kind);
        } else if (load.cause == LoadError::TooLarge) {
            NotePictureSizeError(status, header.xsize, header.ysize, WorkPixelBytes);
        } else {
            NoteLoadError(status, load.cause, load.reason);
        }
        return *load.reason ? IRISError(status, fileName, load.reason) : 0;
    }
    // Must be read before the stream is closed. It covers read errors only; a file that simply
    // ends shows up in the row tallies.
    bool truncated = ferror(load.stream) != 0;
    file.reset();

    bool colour = header.zsize >= 3;
    PictureBuffer pixels =
        NewPicture(static_cast<size_t>(header.xsize) * header.ysize * (colour ? 3 : 1));
    if (!pixels)
        return RefuseLoad(IRISError, fileName, status, LoadError::OutOfMemory, "out of memory");
    ConvertWorkBuffer(load, work.get(), colour, pixels.get());
    const char *compression = header.storage == 1 ? ", RLE compressed." : ".";
    if (colour) {
        // The record is written only from here on, after the last refusal, so a failed load leaves
        // the caller's info as it was.
        info->pixelKind = Pixels24;
        info->colourKind = ColourFull;
        snprintf(info->infoLong, sizeof info->infoLong, "IRIS RGB format%s  (%ld bytes)",
                 compression, fileLength);
        snprintf(info->infoShort, sizeof info->infoShort, "%dx%d IRIS RGB.", header.xsize,
                 header.ysize);
    } else {
        info->pixelKind = Pixels8;
        info->colourKind = ColourGrey;
        SetGreyRamp(info);
        snprintf(info->infoLong, sizeof info->infoLong, "IRIS Greyscale format%s  (%ld bytes)",
                 compression, fileLength);
        snprintf(info->infoShort, sizeof info->infoShort, "%dx%d IRIS Greyscale.", header.xsize,
                 header.ysize);
    }
    info->pixels = std::move(pixels);
    info->fileFormat = FileFormatIris;

    if (truncated) IRISError(status, fileName, "File appears to be truncated.");
    NoteIRISDamage(load, status);
    info->width = header.xsize;
    info->height = header.ysize;
    info->comment.reset();
    return 1;
}
