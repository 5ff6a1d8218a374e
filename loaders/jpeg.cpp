#include "loaders/jpeg.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs the stream type declared first.
#include <jpeglib.h>

#include <jerror.h>

#include "loaders/file_reading.h"
#include "loaders/input_file.h"
#include "loaders/load_settings.h"
#include "platform/memory/picture_limit.h"

namespace {

// A picture whose scan data ends early is completed by the decoder as if
// the data went on with nothing in it, which is how the reference decoder
// shows a file cut short, when its pixel bytes are within this many bytes
// for each byte of the file, or within the floor below. Past that it stops where the
// data ended, with the rows the data never reached left untouched:
// completing them would cost time and memory in proportion to the size the
// header claims rather than to the file, and a few hundred bytes can claim a
// picture of a gigabyte. A whole photograph holds some ten to a few hundred
// pixel bytes per file byte, so a file cut to a small part of its length is
// still completed.
constexpr uint64_t CompletedBytesPerFileByte = 1024;
constexpr uint64_t CompletedBytesFloor = uint64_t{4} << 20;

// Bounds on the work of a file of several scans (progressive files): each
// scan visits every block of its components, whatever the file holds for
// it, so a few bytes a scan repeated many times can keep the decoder busy
// for minutes. Every block costs at least a bit of the file in its first
// scan, so a scan visits at most 8 blocks per byte of the file, and the
// budget allows 128 scans of that. Real files have ten scans or so and make
// well under 20 visits per byte; the bounds stop what no encoder writes.
constexpr int MaxScans = 500;
constexpr uint64_t BlockVisitsPerFileByte = 1024;
constexpr uint64_t BlockVisitsFloor = uint64_t{16} << 20;

// The decoder hands over at most this many rows at a time.
constexpr size_t MaxRowGroup = 4;

// The work of one load. The decoder reaches it through its client_data
// from the hooks below, and a fatal decoder error returns to `recovery`, so
// everything the recovery path releases lives here rather than on the
// stack of a frame that the return skips.
struct JpegLoad {
    jpeg_decompress_struct decoder = {};
    jpeg_error_mgr errorHandling = {};
    jpeg_progress_mgr progress = {};
    void (*standardEmitMessage)(j_common_ptr, int) = nullptr;
    jmp_buf recovery;
    // Where decoding of a single-scan file stops when its data has ended
    // early on a large picture.
    jmp_buf stopPoint;
    bool stopPointSet = false;
    // Set when the decoder needed scan data that was not there (the file or
    // the scan's data ended), and when the file itself ended.
    bool dataEnded = false;
    bool fileEnded = false;
    // Largest decoding, in bytes, completed after its data has ended.
    uint64_t completedBytesLimit = CompletedBytesFloor;
    // Working memory of the decoder for a file of several scans: the
    // coefficients of the whole picture.
    uint64_t coefficientBytes = 0;
    // The decoder's working-memory limit and the picture's size, kept for
    // the reason of a failure (the decoder's record is gone by then).
    long workingMemoryLimit = 0;
    JDIMENSION imageWidthRead = 0;
    JDIMENSION imageHeightRead = 0;
    // Blocks the scans of a multi-scan file may visit.
    uint64_t blockVisitBudget = BlockVisitsFloor;
    long fileSize = 0;
    // Rows the data reached before it ended (the decoder completes or stops
    // the picture from there).
    int32_t rowsWithData = 0;
    // Why the picture is incomplete: the decoder's first warning, or the
    // bound that stopped it. Empty while nothing is wrong.
    char damage[sizeof LoadStatus::damage] = {};

    PicInfo *info = nullptr; // the caller's record: its maps, then the picture
    LoadStatus *status = nullptr;
    PictureBuffer picture;
    uint8_t *writePosition = nullptr;
    size_t rowsLeft = 0; // rows the allocated buffer still has room for
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    bool greyOutput = false; // greyscale files, and only they, decode to greyscale
    CommentText comment;
    size_t commentLength = 0;
    size_t commentRoom = 0;
};

JpegLoad &LoadOf(j_common_ptr cinfo) {
    return *static_cast<JpegLoad *>(cinfo->client_data);
}

JpegLoad &LoadOf(j_decompress_ptr cinfo) {
    return *static_cast<JpegLoad *>(cinfo->client_data);
}

// Releases all of the decoder's working memory and returns to the recovery
// point. The decoder's message is discarded.
void JpegErrorExit(j_common_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    jpeg_destroy(cinfo);
    longjmp(load.recovery, 1);
}

// Warnings and trace output are not shown.
void JpegMessage(j_common_ptr) {}

// Rows of the picture that the data has reached so far: the rows handed
// over, or in the first scan of a multi-scan file the rows of blocks it has
// read; later scans refine rows that all hold data already.
int32_t RowsReached(const JpegLoad &load) {
    const jpeg_decompress_struct &decoder = load.decoder;
    if (!decoder.buffered_image) return load.imageHeight - static_cast<int32_t>(load.rowsLeft);
    if (decoder.input_scan_number > 1) return load.imageHeight;
    const int64_t rows = int64_t{decoder.input_iMCU_row} * decoder.max_v_samp_factor * DCTSIZE;
    return static_cast<int32_t>(std::min<int64_t>(rows, load.imageHeight));
}

// The decoder's warnings mean damage: the first one is kept as the cause.
// Running out of scan data is noted as the end of the data, also where the
// marker met is a restart marker and data may follow: restart intervals
// with nothing in them, two bytes each, would otherwise have the decoder
// complete a huge picture interval by interval. The end of the file is
// noted too. The library's usual warning policy follows.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    JpegLoad &load = LoadOf(cinfo);
    if (level < 0) {
        const int code = cinfo->err->msg_code;
        if (code == JWRN_HIT_MARKER && !load.dataEnded) {
            load.dataEnded = true;
            load.rowsWithData = RowsReached(load);
        }
        if (code == JWRN_JPEG_EOF) load.fileEnded = true;
        if (load.damage[0] == '\0') {
            char message[JMSG_LENGTH_MAX];
            cinfo->err->format_message(cinfo, message);
            snprintf(load.damage, sizeof load.damage, "%.*s",
                     static_cast<int>(sizeof load.damage - 1), message);
        }
    }
    load.standardEmitMessage(cinfo, level);
}

// Bytes the decoder produces for the picture.
uint64_t OutputBytes(const JpegLoad &load) {
    return uint64_t{load.decoder.image_width} * load.decoder.image_height *
           (load.greyOutput ? 1 : 3);
}

// Called by the decoder between row groups of a single-scan file: once the
// data has ended, decoding a picture too large for the file goes no further.
void JpegProgress(j_common_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    if (!load.stopPointSet || !load.dataEnded) return;
    if (OutputBytes(load) > load.completedBytesLimit) longjmp(load.stopPoint, 1);
}

// Ends the load through the decoder's own fatal-error path, so that every
// failure releases the same way. The cause goes into the status first.
[[noreturn]] void FailDecode(j_decompress_ptr cinfo, int code, LoadError cause,
                             const char *detail = "") {
    NoteLoadError(LoadOf(cinfo).status, cause, detail);
    cinfo->err->msg_code = code;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    abort(); // error_exit does not return
}

// Makes sure the decoder's input buffer holds at least one byte, refilling it
// from the file. At the end of the file the reader supplies an end-of-image
// marker, so this fails only for a reader that cannot deliver at all.
void FillSource(j_decompress_ptr cinfo) {
    jpeg_source_mgr *src = cinfo->src;
    if (src->bytes_in_buffer == 0 && (!src->fill_input_buffer(cinfo) || src->bytes_in_buffer == 0))
        FailDecode(cinfo, JERR_INPUT_EMPTY, LoadError::Damaged, "no data");
}

int NextSourceByte(j_decompress_ptr cinfo) {
    FillSource(cinfo);
    jpeg_source_mgr *src = cinfo->src;
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
}

// Marker processor for comment segments: reads the segment's length field and
// appends its n text bytes to the comment text. A segment holding a zero byte
// is dropped again; a length below 2 (damaged file) adds nothing. The text is
// created, empty, by the first segment. A segment that the end of the file
// cuts short ends there: the marker the reader puts at the end of the file
// is left for the decoder, which then finds the file's end.
boolean JpegCollectComment(j_decompress_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    int high = NextSourceByte(cinfo);
    int low = NextSourceByte(cinfo);
    size_t n = static_cast<size_t>(std::max((high << 8) + low - 2, 0));

    size_t needed = load.commentLength + n + 1;
    if (needed > load.commentRoom) {
        size_t room = std::max(needed, load.commentRoom * 2);
        char *grown = static_cast<char *>(realloc(load.comment.get(), room));
        if (!grown) FailDecode(cinfo, JERR_OUT_OF_MEMORY, LoadError::OutOfMemory);
        if (!load.comment) grown[0] = '\0';
        (void)load.comment.release(); // realloc has taken it over
        load.comment.reset(grown);
        load.commentRoom = room;
    }

    char *const text = load.comment.get();
    size_t before = load.commentLength;
    bool zeroSeen = false;
    jpeg_source_mgr *src = cinfo->src;
    while (n > 0 && !load.fileEnded) {
        FillSource(cinfo);
        if (load.fileEnded) break;
        size_t take = std::min(n, src->bytes_in_buffer);
        memcpy(text + load.commentLength, src->next_input_byte, take);
        if (memchr(src->next_input_byte, 0, take)) zeroSeen = true;
        load.commentLength += take;
        src->next_input_byte += take;
        src->bytes_in_buffer -= take;
        n -= take;
    }
    if (zeroSeen) load.commentLength = before;
    text[load.commentLength] = '\0';
    return TRUE;
}

// Refuses a picture too large to hold, before anything is allocated for it.
void CheckPictureSize(j_decompress_ptr cinfo, JDIMENSION width, JDIMENSION height) {
    const JpegLoad &load = LoadOf(cinfo);
    if (NotePictureSizeError(load.status, width, height, load.greyOutput ? 1 : 3) ==
        LoadError::None)
        return;
    cinfo->err->msg_parm.i[0] = JPEG_MAX_DIMENSION;
    cinfo->err->msg_code = JERR_IMAGE_TOO_BIG;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
}

// Called once the file header and the first scan header are known: greyscale
// files decode to greyscale with the identity grey maps, every other file to
// RGB (the decoder fails on colour spaces it cannot turn into RGB). Pictures
// too large to hold are refused here, before the decoder sets up its buffers.
void JpegSelectOutput(j_decompress_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    load.greyOutput = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    cinfo->out_color_space = load.greyOutput ? JCS_GRAYSCALE : JCS_RGB;
    cinfo->quantize_colors = FALSE;
    if (load.greyOutput) SetGreyRamp(load.info);
    CheckPictureSize(cinfo, cinfo->image_width, cinfo->image_height);
}

// Allocates the picture buffer, zero-filled so that rows the decoding never
// reaches are black and cost nothing until they are read.
void AllocateBuffer(j_decompress_ptr cinfo, JDIMENSION width, JDIMENSION height) {
    JpegLoad &load = LoadOf(cinfo);
    load.imageWidth = static_cast<int32_t>(width);
    load.imageHeight = static_cast<int32_t>(height);
    size_t bytes = static_cast<size_t>(load.imageWidth) * static_cast<size_t>(load.imageHeight);
    load.picture = NewPicture(bytes * (load.greyOutput ? 1 : 3));
    if (!load.picture) FailDecode(cinfo, JERR_OUT_OF_MEMORY, LoadError::OutOfMemory);
    load.writePosition = load.picture.get();
    load.rowsLeft = static_cast<size_t>(load.imageHeight);
}

// Called once before the first row: records the picture's size and allocates
// the buffer the rows are appended to.
void JpegBeginOutput(j_decompress_ptr cinfo) {
    int bytesPerPixel = LoadOf(cinfo).greyOutput ? 1 : 3;
    if (cinfo->output_components != bytesPerPixel)
        FailDecode(cinfo, JERR_CONVERSION_NOTIMPL, LoadError::Damaged,
                   "components that do not fit the colour space");
    CheckPictureSize(cinfo, cinfo->output_width, cinfo->output_height);
    AllocateBuffer(cinfo, cinfo->output_width, cinfo->output_height);
}

// Has the decoder write its next group of rows straight into their place in
// the picture, at most `limit` rows. Colour rows come as red, green, blue
// per pixel, which is the picture's own layout. Returns the number of rows
// written, 0 when the reader cannot deliver.
JDIMENSION JpegPutRows(j_decompress_ptr cinfo, size_t limit) {
    JpegLoad &load = LoadOf(cinfo);
    const size_t rowBytes = static_cast<size_t>(load.imageWidth) * (load.greyOutput ? 1 : 3);
    JSAMPROW rows[MaxRowGroup];
    const size_t group = std::min({static_cast<size_t>(std::max(cinfo->rec_outbuf_height, 1)),
                                   MaxRowGroup, load.rowsLeft, limit});
    for (JDIMENSION r = 0; r < group; ++r)
        rows[r] = load.writePosition + r * rowBytes;
    const JDIMENSION count = jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(group));
    load.writePosition += count * rowBytes;
    load.rowsLeft -= count;
    return count;
}

// Refuses, as too large, a picture whose decoding would take more memory
// than the limits allow: the picture and the decoder's coefficient store
// (multi-scan files keep the whole picture's coefficients) together within
// the picture-size limit, the store within JPEGMEM when that is given. The
// decoder's own working-memory limit is set to what the picture leaves, so
// that nothing it allocates goes past the limit either.
void CheckWorkingMemory(j_decompress_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    load.coefficientBytes = 0;
    if (jpeg_has_multiple_scans(cinfo))
        for (int c = 0; c < cinfo->num_components; ++c) {
            const jpeg_component_info &component = cinfo->comp_info[c];
            const uint64_t wide =
                (uint64_t{component.width_in_blocks} + component.h_samp_factor - 1) /
                component.h_samp_factor * component.h_samp_factor;
            const uint64_t high =
                (uint64_t{component.height_in_blocks} + component.v_samp_factor - 1) /
                component.v_samp_factor * component.v_samp_factor;
            load.coefficientBytes += wide * high * sizeof(JBLOCK);
        }

    constexpr double Megabyte = 1 << 20;
    const double pictureMegabytes = ceil(static_cast<double>(OutputBytes(load)) / Megabyte);
    const double decoderMegabytes = ceil(static_cast<double>(load.coefficientBytes) / Megabyte);
    bool bySetting = false;
    const uint64_t limit = PictureLimitInForce(&bySetting);
    const uint64_t jpegMemory = ReadJpegMemorySetting(getenv("JPEGMEM"));
    char detail[sizeof load.status->detail];
    if (OutputBytes(load) + load.coefficientBytes > limit) {
        snprintf(detail, sizeof detail,
                 "%ux%u pixels need %.0f MB and the decoder %.0f MB more; the limit is %llu MB%s",
                 cinfo->image_width, cinfo->image_height, pictureMegabytes, decoderMegabytes,
                 static_cast<unsigned long long>(limit >> 20),
                 bySetting ? " (TESSALY_MAX_MB)" : "");
        FailDecode(cinfo, JERR_OUT_OF_MEMORY, LoadError::TooLarge, detail);
    }
    if (jpegMemory != 0 && load.coefficientBytes > jpegMemory) {
        // In thousands of bytes, the setting's own unit.
        snprintf(detail, sizeof detail,
                 "%ux%u pixels need %llu kB of the decoder's memory; JPEGMEM allows %llu kB",
                 cinfo->image_width, cinfo->image_height,
                 static_cast<unsigned long long>((load.coefficientBytes + 999) / 1000),
                 static_cast<unsigned long long>(jpegMemory / 1000));
        FailDecode(cinfo, JERR_OUT_OF_MEMORY, LoadError::TooLarge, detail);
    }
    // The library has read JPEGMEM itself; without it there is no limit of
    // its own. It has no temporary-file store: past its limit it fails. (A
    // limit of 0 would mean none at all.)
    long room = std::max(static_cast<long>(limit - OutputBytes(load)), 1L);
    if (cinfo->mem->max_memory_to_use > 0) room = std::min(room, cinfo->mem->max_memory_to_use);
    cinfo->mem->max_memory_to_use = room;
    load.workingMemoryLimit = room;
    load.imageWidthRead = cinfo->image_width;
    load.imageHeightRead = cinfo->image_height;
}

// Decodes a file of one scan row group by row group. Returns when the
// whole picture has been delivered, or what the data reached of a large one
// whose data ends early.
void DecompressRows(j_decompress_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    if (setjmp(load.stopPoint)) {
        // The data ended early on a large picture: deliver the rows decoded
        // so far (none, when the data ended before the output began).
        load.stopPointSet = false;
        if (!load.picture) AllocateBuffer(cinfo, cinfo->image_width, cinfo->image_height);
        jpeg_destroy_decompress(cinfo);
        return;
    }
    load.stopPointSet = true;
    jpeg_start_decompress(cinfo);
    JpegBeginOutput(cinfo);

    while (load.rowsLeft > 0)
        if (JpegPutRows(cinfo, load.rowsLeft) == 0)
            break; // a reader that cannot deliver; finishing then fails
    jpeg_finish_decompress(cinfo);
    load.stopPointSet = false;
    jpeg_destroy_decompress(cinfo);
}

// Blocks the scan in progress visits for each row of blocks (iMCU row) it
// decodes.
uint64_t ScanBlocksPerRow(j_decompress_ptr cinfo) {
    if (cinfo->comps_in_scan == 1)
        return uint64_t{cinfo->cur_comp_info[0]->width_in_blocks} *
               static_cast<uint64_t>(cinfo->cur_comp_info[0]->v_samp_factor);
    return uint64_t{cinfo->MCUs_per_row} * static_cast<uint64_t>(cinfo->blocks_in_MCU);
}

// Decodes a file of several scans (progressive files, and sequential files
// whose components come in scans of their own). All scans are read into the
// decoder's coefficient store first, then the picture is made from it in one
// pass, as in the library's usual way. Reading stops early when the scan
// data ends on a picture too large to complete for the file, when the file
// has more scans than any encoder writes, or when the scans would visit more
// blocks than the file's size accounts for; then the picture is made of the
// rows that the scans read so far cover, and the rows below stay untouched.
void DecompressScans(j_decompress_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    cinfo->buffered_image = TRUE;
    jpeg_start_decompress(cinfo);
    JpegBeginOutput(cinfo);

    // Rows of blocks (iMCU rows) that some scan has read, per component.
    JDIMENSION covered[MAX_COMPONENTS] = {};
    const bool large = OutputBytes(load) > load.completedBytesLimit;
    uint64_t visits = 0;
    bool stopped = false;
    for (;;) {
        const int result = jpeg_consume_input(cinfo);
        if (result == JPEG_REACHED_EOI || result == JPEG_SUSPENDED) break;
        if (result == JPEG_ROW_COMPLETED || result == JPEG_SCAN_COMPLETED) {
            visits += ScanBlocksPerRow(cinfo);
            for (int c = 0; c < cinfo->comps_in_scan; ++c) {
                JDIMENSION &rows = covered[cinfo->cur_comp_info[c]->component_index];
                rows = std::max(rows, cinfo->input_iMCU_row);
            }
        }
        if (load.dataEnded && large) {
            stopped = true; // the cause is the decoder's warning
            break;
        }
        if (result == JPEG_REACHED_SOS && cinfo->input_scan_number > MaxScans) {
            snprintf(load.damage, sizeof load.damage,
                     "more than %d scans; decoding stopped at scan %d", MaxScans,
                     cinfo->input_scan_number);
            stopped = true;
            break;
        }
        if (visits > load.blockVisitBudget) {
            snprintf(load.damage, sizeof load.damage,
                     "its scans take more work than %ld bytes of file hold; "
                     "decoding stopped in scan %d",
                     load.fileSize, cinfo->input_scan_number);
            stopped = true;
            break;
        }
    }

    if (!stopped) {
        jpeg_start_output(cinfo, cinfo->input_scan_number);
        while (load.rowsLeft > 0)
            if (JpegPutRows(cinfo, load.rowsLeft) == 0) break;
        jpeg_finish_output(cinfo);
        jpeg_finish_decompress(cinfo);
        jpeg_destroy_decompress(cinfo);
        return;
    }

    // The rows every component has data for. The picture is made from the
    // scans read, as they are: asked for the output of the last whole scan,
    // the decoder does not go back to the file for more. Within the first
    // scan it would, for the row of blocks below the last one made and for
    // the smoothing across blocks, which looks two rows further; there
    // those three rows of blocks are kept back.
    constexpr JDIMENSION LookAheadRows = 3;
    JDIMENSION rowsOfBlocks = cinfo->total_iMCU_rows;
    for (int c = 0; c < cinfo->num_components; ++c)
        rowsOfBlocks = std::min(rowsOfBlocks, covered[c]);
    int outputScan = cinfo->input_scan_number - 1;
    if (outputScan < 1) {
        outputScan = 1;
        rowsOfBlocks = std::min(rowsOfBlocks, cinfo->input_iMCU_row);
        rowsOfBlocks = rowsOfBlocks > LookAheadRows ? rowsOfBlocks - LookAheadRows : 0;
    }
    const size_t rowsPerRowOfBlocks =
        static_cast<size_t>(cinfo->max_v_samp_factor) * static_cast<size_t>(DCTSIZE);
    size_t rows = rowsOfBlocks >= cinfo->total_iMCU_rows
                      ? load.rowsLeft
                      : std::min(load.rowsLeft, size_t{rowsOfBlocks} * rowsPerRowOfBlocks);
    if (rows > 0) {
        jpeg_start_output(cinfo, outputScan);
        while (rows > 0) {
            const JDIMENSION count = JpegPutRows(cinfo, rows);
            if (count == 0) break;
            rows -= count;
        }
    }
    jpeg_destroy_decompress(cinfo);
}

// Runs the decoder over the open file, calling the hooks above. Returns when
// the whole picture has been delivered, or the part of it that decoding
// reached when it stopped early; every failure leaves through JpegErrorExit.
void Decompress(j_decompress_ptr cinfo) {
    jpeg_read_header(cinfo, TRUE);
    JpegSelectOutput(cinfo);
    CheckWorkingMemory(cinfo);
    if (jpeg_has_multiple_scans(cinfo))
        DecompressScans(cinfo);
    else
        DecompressRows(cinfo);
}

// Why the decoder gave up, for errors that no hook has noted: the colour
// spaces that exist but are not read are named, the rest is damage.
void NoteDecoderFailure(JpegLoad &load) {
    const int code = load.errorHandling.msg_code;
    if (code == JERR_CONVERSION_NOTIMPL && load.decoder.jpeg_color_space == JCS_CMYK)
        NoteLoadError(load.status, LoadError::KindNotRead, "CMYK JPEG");
    else if (code == JERR_CONVERSION_NOTIMPL && load.decoder.jpeg_color_space == JCS_YCCK)
        NoteLoadError(load.status, LoadError::KindNotRead, "YCCK JPEG");
    else if (code == JERR_IMAGE_TOO_BIG || code == JERR_WIDTH_OVERFLOW) {
        // The library's own bound on a side, met before the picture-size limit.
        char detail[96];
        snprintf(detail, sizeof detail, "%ux%u pixels; the JPEG decoder takes at most %ld a side",
                 load.decoder.image_width, load.decoder.image_height, long{JPEG_MAX_DIMENSION});
        NoteLoadError(load.status, LoadError::TooLarge, detail);
    } else if (code == JERR_NO_SOI)
        NoteLoadError(load.status, LoadError::NotAPicture, "not a JPEG file");
    else if (code == JERR_NO_BACKING_STORE) {
        // Past its working-memory limit the library would need a store on
        // disk, which it does not have.
        char detail[sizeof load.status->detail];
        const uint64_t jpegMemory = ReadJpegMemorySetting(getenv("JPEGMEM"));
        if (jpegMemory != 0 && jpegMemory <= static_cast<uint64_t>(load.workingMemoryLimit))
            snprintf(detail, sizeof detail,
                     "%ux%u pixels need more of the decoder's memory; JPEGMEM allows %llu kB",
                     load.imageWidthRead, load.imageHeightRead,
                     static_cast<unsigned long long>(jpegMemory / 1000));
        else {
            bool bySetting = false;
            const uint64_t limit = PictureLimitInForce(&bySetting);
            snprintf(detail, sizeof detail,
                     "%ux%u pixels need more of the decoder's memory than the picture leaves; "
                     "the limit is %llu MB%s",
                     load.imageWidthRead, load.imageHeightRead,
                     static_cast<unsigned long long>(limit >> 20),
                     bySetting ? " (TESSALY_MAX_MB)" : "");
        }
        NoteLoadError(load.status, LoadError::TooLarge, detail);
    } else if (code == JERR_OUT_OF_MEMORY)
        NoteLoadError(load.status, LoadError::OutOfMemory, "the decoder's working memory");
    else {
        char message[JMSG_LENGTH_MAX];
        load.errorHandling.format_message(reinterpret_cast<j_common_ptr>(&load.decoder), message);
        NoteLoadError(load.status, LoadError::Damaged, message);
    }
}

// Tells the caller about a picture delivered incomplete: the cause, and the
// rows decoded from data (those the data reached, or all rows written when
// decoding stopped early or the data did not end); and always the rows
// written, from the top, below which the picture is untouched.
void NoteJpegDamage(const JpegLoad &load) {
    const int32_t rowsWritten = load.imageHeight - static_cast<int32_t>(load.rowsLeft);
    NoteRowsWritten(load.status, 0, rowsWritten);
    if (load.damage[0] == '\0') return;
    NoteDamage(load.status, load.damage,
               load.dataEnded ? std::min(load.rowsWithData, rowsWritten) : rowsWritten);
}

// Sets the decoder up over the file's bytes and runs it. Returns false after a
// fatal decoder error, with the decoder's memory released by then. The
// recovery point is set here rather than in the caller, so that no local of
// the frame that sets it changes between setjmp and longjmp: all that does
// change lives in *load.
bool DecodeFile(JpegLoad *load, const InputBytes &file) {
    if (setjmp(load->recovery)) {
        // A fatal decoder error: the decoder has released its own memory.
        load->stopPointSet = false;
        if (load->status && load->status->error == LoadError::None) NoteDecoderFailure(*load);
        return false;
    }

    // The library's usual warning policy applies; nothing reaches the console.
    j_decompress_ptr decoder = &load->decoder;
    decoder->err = jpeg_std_error(&load->errorHandling);
    load->errorHandling.error_exit = JpegErrorExit;
    load->errorHandling.output_message = JpegMessage;
    load->errorHandling.trace_level = 0;
    load->standardEmitMessage = load->errorHandling.emit_message;
    load->errorHandling.emit_message = JpegEmitMessage;
    // The library keeps client_data through its set-up.
    decoder->client_data = load;
    // The working-memory limit is set once the picture's size is known.
    jpeg_create_decompress(decoder);
    load->progress.progress_monitor = JpegProgress;
    decoder->progress = &load->progress;
    jpeg_mem_src(decoder, file.bytes, static_cast<unsigned long>(file.length));
    jpeg_set_marker_processor(decoder, JPEG_COM, JpegCollectComment);
    Decompress(decoder);
    return true;
}

} // namespace

int LoadJPEG(const char *fileName, PicInfo *info, LoadStatus *status) {
    info->pixelKind = Pixels8;
    // The bytes the caller read, or the named file's, read whole here.
    InputFile ownBytes;
    if (status) ClearLoadError(status);
    if ((!status || !status->input) && !ReadInputFile(fileName, &ownBytes, status)) return 0;
    const InputBytes &file = status && status->input ? *status->input : ownBytes.bytes;
    const long fileSize = static_cast<long>(file.length);

    JpegLoad load;
    load.info = info;
    load.status = status;
    load.fileSize = fileSize;
    if (fileSize > 0) {
        load.completedBytesLimit = std::max(CompletedBytesFloor, static_cast<uint64_t>(fileSize) *
                                                                     CompletedBytesPerFileByte);
        load.blockVisitBudget =
            std::max(BlockVisitsFloor, static_cast<uint64_t>(fileSize) * BlockVisitsPerFileByte);
    }
    if (!DecodeFile(&load, file)) return 0;

    NoteJpegDamage(load);

    if (load.picture && !load.greyOutput) info->pixelKind = Pixels24;
    info->pixels = std::move(load.picture);
    info->width = load.imageWidth;
    info->height = load.imageHeight;
    info->fileFormat = FileFormatJpeg;
    snprintf(info->infoLong, sizeof info->infoLong, "%s JPEG. (%ld bytes)",
             load.greyOutput ? "Greyscale" : "Color", fileSize);
    info->colourKind = load.greyOutput ? ColourGrey : ColourFull;
    snprintf(info->infoShort, sizeof info->infoShort, "%ldx%ld %s JPEG. ",
             static_cast<long>(load.imageWidth), static_cast<long>(load.imageHeight),
             load.greyOutput ? "Greyscale " : "Color ");
    info->comment = std::move(load.comment);
    return info->pixels ? 1 : 0;
}
