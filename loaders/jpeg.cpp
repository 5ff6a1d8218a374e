#include "loaders/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs the stream type declared first.
#include <jpeglib.h>

#include <jerror.h>

namespace {

// State of the one load in progress. The decoder calls back into the hooks
// below, and a fatal decoder error returns to RecoveryPoint, so everything
// the recovery path releases lives here rather than on the stack.
FILE *JpegFile = nullptr;
long JpegFileSize = 0;
uint8_t *GreyBuffer = nullptr;
uint8_t *ColourBuffer = nullptr;
uint8_t *WritePosition = nullptr;
size_t RowsLeft = 0; // rows the allocated buffer still has room for
int32_t ImageWidth = 0;
int32_t ImageHeight = 0;
bool GreyOutput = false; // greyscale files, and only they, decode to greyscale
char *CommentText = nullptr;
size_t CommentLength = 0;
size_t CommentRoom = 0;
uint8_t *MapRed = nullptr;
uint8_t *MapGreen = nullptr;
uint8_t *MapBlue = nullptr;

jmp_buf RecoveryPoint;
// Where decoding stops when the data has ended early on a large picture.
jmp_buf StopPoint;
// Set when the file ended before the picture's data did; the decoder then
// completes the picture as if the data went on with nothing in it.
bool DataEnded = false;
bool StopPointSet = false;
void (*StandardEmitMessage)(j_common_ptr, int) = nullptr;

// A picture of up to this many pixels whose data ends early is completed by
// the decoder; a larger one stops where the data ended, with the rows the
// data never reached left black. Completing them would cost time and memory
// in proportion to the size the header claims rather than to the file: a
// few hundred bytes can claim a picture of a gigabyte.
constexpr uint64_t CompletedPictureLimit = uint64_t{1} << 20;
jpeg_error_mgr ErrorHandling;
jpeg_progress_mgr Progress;
jpeg_decompress_struct Decoder;

// Releases all of the decoder's working memory and returns to the recovery
// point. The decoder's message is discarded.
void JpegErrorExit(j_common_ptr cinfo) {
    jpeg_destroy(cinfo);
    longjmp(RecoveryPoint, 1);
}

// Warnings and trace output are not shown.
void JpegMessage(j_common_ptr) {}

// Notes the warning that the file ended early, then follows the library's
// usual warning policy.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) DataEnded = true;
    StandardEmitMessage(cinfo, level);
}

// Called by the decoder between rows and between scans: once the data has
// ended, decoding a large picture goes no further.
void JpegProgress(j_common_ptr cinfo) {
    auto *decoder = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (StopPointSet && DataEnded &&
        uint64_t{decoder->image_width} * decoder->image_height > CompletedPictureLimit)
        longjmp(StopPoint, 1);
}

// Ends the load through the decoder's own fatal-error path, so that every
// failure releases the same way.
[[noreturn]] void FailDecode(j_decompress_ptr cinfo, int code) {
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
        FailDecode(cinfo, JERR_INPUT_EMPTY);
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
// created, empty, by the first segment.
boolean JpegCollectComment(j_decompress_ptr cinfo) {
    int high = NextSourceByte(cinfo);
    int low = NextSourceByte(cinfo);
    size_t n = static_cast<size_t>(std::max((high << 8) + low - 2, 0));

    size_t needed = CommentLength + n + 1;
    if (needed > CommentRoom) {
        size_t room = std::max(needed, CommentRoom * 2);
        char *grown = static_cast<char *>(realloc(CommentText, room));
        if (!grown) FailDecode(cinfo, JERR_OUT_OF_MEMORY);
        if (!CommentText) grown[0] = '\0';
        CommentText = grown;
        CommentRoom = room;
    }

    size_t before = CommentLength;
    bool zeroSeen = false;
    jpeg_source_mgr *src = cinfo->src;
    while (n > 0) {
        FillSource(cinfo);
        size_t take = std::min(n, src->bytes_in_buffer);
        memcpy(CommentText + CommentLength, src->next_input_byte, take);
        if (memchr(src->next_input_byte, 0, take)) zeroSeen = true;
        CommentLength += take;
        src->next_input_byte += take;
        src->bytes_in_buffer -= take;
        n -= take;
    }
    if (zeroSeen) CommentLength = before;
    CommentText[CommentLength] = '\0';
    return TRUE;
}

// Called once the file header and the first scan header are known: greyscale
// files decode to greyscale with the identity grey maps, every other file to
// RGB (the decoder fails on colour spaces it cannot turn into RGB). Pictures
// too large to hold are refused here, before the decoder sets up its buffers.
void JpegSelectOutput(j_decompress_ptr cinfo) {
    GreyOutput = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    cinfo->out_color_space = GreyOutput ? JCS_GRAYSCALE : JCS_RGB;
    cinfo->quantize_colors = FALSE;
    if (GreyOutput) {
        for (int i = 0; i < 256; ++i)
            MapRed[i] = MapGreen[i] = MapBlue[i] = static_cast<uint8_t>(i);
    }
    if (!PictureSizeAllowed(cinfo->image_width, cinfo->image_height, GreyOutput ? 1 : 3)) {
        cinfo->err->msg_parm.i[0] = JPEG_MAX_DIMENSION;
        FailDecode(cinfo, JERR_IMAGE_TOO_BIG);
    }
}

// Allocates the picture buffer, zero-filled so that rows the decoding never
// reaches are black and cost nothing until they are read.
void AllocateBuffer(j_decompress_ptr cinfo, JDIMENSION width, JDIMENSION height) {
    ImageWidth = static_cast<int32_t>(width);
    ImageHeight = static_cast<int32_t>(height);
    size_t bytes = static_cast<size_t>(ImageWidth) * static_cast<size_t>(ImageHeight);
    uint8_t *buffer = static_cast<uint8_t *>(calloc(bytes, GreyOutput ? 1 : 3));
    if (!buffer) FailDecode(cinfo, JERR_OUT_OF_MEMORY);
    (GreyOutput ? GreyBuffer : ColourBuffer) = buffer;
    WritePosition = buffer;
    RowsLeft = static_cast<size_t>(ImageHeight);
}

// Called once before the first row: records the picture's size and allocates
// the buffer the rows are appended to.
void JpegBeginOutput(j_decompress_ptr cinfo) {
    int bytesPerPixel = GreyOutput ? 1 : 3;
    if (cinfo->output_components != bytesPerPixel) FailDecode(cinfo, JERR_CONVERSION_NOTIMPL);
    if (!PictureSizeAllowed(cinfo->output_width, cinfo->output_height, bytesPerPixel)) {
        cinfo->err->msg_parm.i[0] = JPEG_MAX_DIMENSION;
        FailDecode(cinfo, JERR_IMAGE_TOO_BIG);
    }
    AllocateBuffer(cinfo, cinfo->output_width, cinfo->output_height);
}

// Appends decoded rows in the order received. Colour rows arrive as red,
// green, blue per pixel, which is the picture's own layout.
void JpegPutRows(j_decompress_ptr, JSAMPARRAY rows, JDIMENSION count) {
    size_t rowBytes = static_cast<size_t>(ImageWidth) * (GreyOutput ? 1 : 3);
    for (JDIMENSION r = 0; r < count && RowsLeft > 0; ++r, --RowsLeft) {
        memcpy(WritePosition, rows[r], rowBytes);
        WritePosition += rowBytes;
    }
}

// Runs the decoder over the open file, calling the hooks above. Returns when
// the whole picture has been delivered, or what the data reached of a large
// one that ends early; every failure leaves through JpegErrorExit.
void Decompress(j_decompress_ptr cinfo) {
    jpeg_read_header(cinfo, TRUE);
    JpegSelectOutput(cinfo);
    if (setjmp(StopPoint)) {
        // The data ended early on a large picture: deliver the rows decoded
        // so far (none, when the file ended before the output began).
        StopPointSet = false;
        if (!GreyBuffer && !ColourBuffer)
            AllocateBuffer(cinfo, cinfo->image_width, cinfo->image_height);
        jpeg_destroy_decompress(cinfo);
        return;
    }
    StopPointSet = true;
    jpeg_start_decompress(cinfo);
    JpegBeginOutput(cinfo);

    JDIMENSION rowBytes = cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components);
    JSAMPARRAY rows = cinfo->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               rowBytes, cinfo->rec_outbuf_height);
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION count = jpeg_read_scanlines(cinfo, rows, cinfo->rec_outbuf_height);
        if (count == 0) break; // a reader that cannot deliver; finishing then fails
        JpegPutRows(cinfo, rows, count);
    }
    jpeg_finish_decompress(cinfo);
    StopPointSet = false;
    jpeg_destroy_decompress(cinfo);
}

void ReleaseLoad() {
    free(GreyBuffer);
    free(ColourBuffer);
    free(CommentText);
    GreyBuffer = ColourBuffer = WritePosition = nullptr;
    CommentText = nullptr;
}

} // namespace

int LoadJPEG(const char *fileName, PicInfo *info) {
    info->pixelKind = Pixels8;
    JpegFile = fopen(fileName, "rb");
    if (!JpegFile) return 0;
    JpegFileSize = FileSize(JpegFile);

    GreyBuffer = ColourBuffer = WritePosition = nullptr;
    RowsLeft = 0;
    CommentText = nullptr;
    CommentLength = CommentRoom = 0;
    MapRed = info->mapRed;
    MapGreen = info->mapGreen;
    MapBlue = info->mapBlue;

    if (setjmp(RecoveryPoint)) {
        // A fatal decoder error: the decoder has released its own memory.
        StopPointSet = false;
        fclose(JpegFile);
        JpegFile = nullptr;
        ReleaseLoad();
        return 0;
    }

    // The library's usual warning policy applies; nothing reaches the console.
    Decoder.err = jpeg_std_error(&ErrorHandling);
    ErrorHandling.error_exit = JpegErrorExit;
    ErrorHandling.output_message = JpegMessage;
    ErrorHandling.trace_level = 0;
    StandardEmitMessage = ErrorHandling.emit_message;
    ErrorHandling.emit_message = JpegEmitMessage;
    DataEnded = false;
    // The library takes its working-memory limit from JPEGMEM itself. It has
    // no temporary-file store, so a picture that needs more than the limit
    // fails. Without JPEGMEM the limit is the one for picture buffers, so
    // that a short file cannot make the decoder take more memory than that.
    jpeg_create_decompress(&Decoder);
    if (!getenv("JPEGMEM")) Decoder.mem->max_memory_to_use = static_cast<long>(MaxPictureBytes());
    Progress.progress_monitor = JpegProgress;
    Decoder.progress = &Progress;
    jpeg_stdio_src(&Decoder, JpegFile);
    jpeg_set_marker_processor(&Decoder, JPEG_COM, JpegCollectComment);
    Decompress(&Decoder);
    fclose(JpegFile);
    JpegFile = nullptr;

    if (ColourBuffer) {
        info->pixels = ColourBuffer;
        info->pixelKind = Pixels24;
    } else {
        info->pixels = GreyBuffer;
    }
    info->width = ImageWidth;
    info->height = ImageHeight;
    info->fileFormat = FileFormatJpeg;
    snprintf(info->infoLong, sizeof info->infoLong, "%s JPEG. (%ld bytes)",
             GreyOutput ? "Greyscale" : "Color", JpegFileSize);
    info->colourKind = GreyOutput ? ColourGrey : ColourFull;
    snprintf(info->infoShort, sizeof info->infoShort, "%ldx%ld %s JPEG. ",
             static_cast<long>(ImageWidth), static_cast<long>(ImageHeight),
             GreyOutput ? "Greyscale " : "Color ");
    info->comment = CommentText;
    // The record owns the buffers now.
    GreyBuffer = ColourBuffer = WritePosition = nullptr;
    CommentText = nullptr;
    return info->pixels ? 1 : 0;
}
