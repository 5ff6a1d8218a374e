#include "loaders/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs the stream type declared first.
#include <jpeglib.h>

#include <jerror.h>

#include "loaders/file_reading.h"
#include "loaders/input_file.h"
#include "platform/memory/picture_limit.h"

namespace {

// A picture whose data ends early is completed by the decoder as if the
// data went on with nothing in it, which is how the reference decoder shows
// a file cut short, when its pixel bytes are within this many bytes for
// each byte of the file, or within the floor below. Past that it stops where
// the data ended, with the rows the data never reached left black:
// completing them would cost time and memory in proportion to the size the
// header claims rather than to the file, and a few hundred bytes can claim a
// picture of a gigabyte. A whole photograph holds some ten to a few hundred
// pixel bytes per file byte, so a file cut to a small part of its length is
// still completed.
constexpr uint64_t CompletedBytesPerFileByte = 1024;
constexpr uint64_t CompletedBytesFloor = uint64_t{4} << 20;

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
    // Where decoding stops when the data has ended early on a large picture.
    jmp_buf stopPoint;
    bool stopPointSet = false;
    // Set when the file ended before the picture's data did; the decoder then
    // completes the picture as if the data went on with nothing in it.
    bool dataEnded = false;
    // Largest picture, in pixel bytes, completed after its data has ended.
    uint64_t completedBytesLimit = CompletedBytesFloor;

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

// Notes the warning that the file ended early, then follows the library's
// usual warning policy.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    JpegLoad &load = LoadOf(cinfo);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) load.dataEnded = true;
    load.standardEmitMessage(cinfo, level);
}

// Called by the decoder between rows and between scans: once the data has
// ended, decoding a picture too large for the file goes no further.
void JpegProgress(j_common_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    if (!load.stopPointSet || !load.dataEnded) return;
    const uint64_t pictureBytes =
        uint64_t{load.decoder.image_width} * load.decoder.image_height * (load.greyOutput ? 1 : 3);
    if (pictureBytes > load.completedBytesLimit) longjmp(load.stopPoint, 1);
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
// created, empty, by the first segment.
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
    while (n > 0) {
        FillSource(cinfo);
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
// the picture. Colour rows come as red, green, blue per pixel, which is the
// picture's own layout. Returns the number of rows written, 0 when the
// reader cannot deliver.
JDIMENSION JpegPutRows(j_decompress_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    const size_t rowBytes = static_cast<size_t>(load.imageWidth) * (load.greyOutput ? 1 : 3);
    JSAMPROW rows[MaxRowGroup];
    const size_t group = std::min(
        {static_cast<size_t>(std::max(cinfo->rec_outbuf_height, 1)), MaxRowGroup, load.rowsLeft});
    for (JDIMENSION r = 0; r < group; ++r)
        rows[r] = load.writePosition + r * rowBytes;
    const JDIMENSION count = jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(group));
    load.writePosition += count * rowBytes;
    load.rowsLeft -= count;
    return count;
}

// Runs the decoder over the open file, calling the hooks above. Returns when
// the whole picture has been delivered, or what the data reached of a large
// one that ends early; every failure leaves through JpegErrorExit.
void Decompress(j_decompress_ptr cinfo) {
    JpegLoad &load = LoadOf(cinfo);
    jpeg_read_header(cinfo, TRUE);
    JpegSelectOutput(cinfo);
    if (setjmp(load.stopPoint)) {
        // The data ended early on a large picture: deliver the rows decoded
        // so far (none, when the file ended before the output began).
        load.stopPointSet = false;
        if (!load.picture) AllocateBuffer(cinfo, cinfo->image_width, cinfo->image_height);
        jpeg_destroy_decompress(cinfo);
        return;
    }
    load.stopPointSet = true;
    jpeg_start_decompress(cinfo);
    JpegBeginOutput(cinfo);

    while (load.rowsLeft > 0)
        if (JpegPutRows(cinfo) == 0) break; // a reader that cannot deliver; finishing then fails
    jpeg_finish_decompress(cinfo);
    load.stopPointSet = false;
    jpeg_destroy_decompress(cinfo);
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
    else if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        // Past the working-memory limit, the library would need a backing
        // store on disk, which it does not have.
        NoteLoadError(load.status, LoadError::OutOfMemory, "the decoder's working memory");
    else {
        char message[JMSG_LENGTH_MAX];
        load.errorHandling.format_message(reinterpret_cast<j_common_ptr>(&load.decoder), message);
        NoteLoadError(load.status, LoadError::Damaged, message);
    }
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
    // The library takes its working-memory limit from JPEGMEM itself. It has
    // no temporary-file store, so a picture that needs more than the limit
    // fails. Without JPEGMEM (or with it empty, which the library passes
    // over) the limit is the one for picture buffers, so that a short file
    // cannot make the decoder take more memory than that.
    jpeg_create_decompress(decoder);
    if (const char *setting = getenv("JPEGMEM"); !setting || !*setting)
        decoder->mem->max_memory_to_use = static_cast<long>(MaxPictureBytes());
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
    if (fileSize > 0)
        load.completedBytesLimit = std::max(CompletedBytesFloor, static_cast<uint64_t>(fileSize) *
                                                                     CompletedBytesPerFileByte);
    if (!DecodeFile(&load, file)) return 0;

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
