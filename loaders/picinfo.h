// The picture record that every still-picture loader fills, its codes, why
// a load failed, and the small colour helpers the loaders share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "loaders/formats.h" // the fileFormat codes
#include "platform/memory/picture_buffer.h"

constexpr int32_t Pixels8 = 0;  // one byte per pixel, an index into the colour maps
constexpr int32_t Pixels24 = 1; // three bytes per pixel: red, green, blue

constexpr int32_t ColourFull = 0;
constexpr int32_t ColourGrey = 1;
constexpr int32_t ColourBW = 2;

// A comment text, zero-terminated, from malloc (loaders grow it with realloc).
using CommentText = MallocOwned<char[]>;

// One picture. It owns its pixels and its comment: both go with the record.
// A record starts out all zero; a loader fills it.
struct PicInfo {
    PictureBuffer pixels; // rows top first; width x height bytes, three times that for Pixels24
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelKind = Pixels8;
    uint8_t mapRed[256] = {}; // 8-bit colours of a Pixels8 picture's indices
    uint8_t mapGreen[256] = {};
    uint8_t mapBlue[256] = {};
    int32_t fileFormat = 0;
    int32_t colourKind = 0;
    char infoLong[128] = {};
    char infoShort[128] = {};
    CommentText comment;
};

// Why a load failed.
enum class LoadError {
    None,
    NoSuchFile,
    CannotOpen,  // the file exists but cannot be read (detail: the system's reason)
    IsDirectory, // a directory, not a file
    NotAPicture, // not a picture format Tessaly reads
    KindNotRead, // a kind of a known format that is not read; the detail names it ("GIF89a")
    Damaged,     // the file's content is impossible; the detail says what (the loader's own text)
    TooLarge,    // past the picture-size limit
    OutOfMemory,
};

// A short text for the cause, such as "too large".
const char *LoadErrorText(LoadError error);

// Names of kinds of GIF and netpbm files that are not read (the detail of
// KindNotRead).
constexpr const char *KindGIF89a = "GIF89a";
constexpr const char *KindGIFWithoutColours = "GIF without a colour table";
constexpr const char *KindPAM = "PAM (P7)";

// A file's bytes, read once into memory: sniffing and loading read the same
// bytes, so a pipe or a terminal's input can be loaded like a file.
struct InputBytes {
    const uint8_t *bytes = nullptr;
    size_t length = 0;
};

// The rows a loader wrote into a picture it delivered, top row first: every
// row outside [first, end) is untouched (zero, never read from the file).
constexpr int32_t AllRows = INT32_MAX;

// The record of one load that the caller hands to a loader: what to read,
// where the loader's messages go, and what it tells about a failure, the
// cause and a short detail (empty when the cause says it all), or about a
// picture it delivered that the file does not hold whole.
struct LoadStatus {
    LoadError error = LoadError::None;
    char detail[128] = {};
    // The stream the loader's error routines write to: standard output, where
    // the viewer shows them on the text screen, unless the caller chooses
    // another (the converter gathers them in memory); null drops them.
    FILE *messages = stdout;
    // The file's bytes, read by the caller; the file name then only names
    // them in messages. Null: the loader opens the named file itself.
    const InputBytes *input = nullptr;

    // A picture delivered in part: why it is not whole ("" when it is), and
    // how many of its rows were decoded (-1 when the loader does not count
    // them; every row then counts as decoded).
    char damage[128] = {};
    int32_t rowsDecoded = -1;
    // The rows written, top row first; rows outside are zero and were never
    // touched, so a reader of the picture need not read them either.
    int32_t firstRowWritten = 0;
    int32_t endRowWritten = AllRows;
};

// Clears the cause, the detail and what was told about damage; the input
// and the message stream stay the caller's.
void ClearLoadError(LoadStatus *status);

// Notes that the picture delivered is damaged: the cause (the first one
// noted stays; a trailing period or line end is left out) and the rows
// decoded. status may be null.
void NoteDamage(LoadStatus *status, const char *cause, int64_t rowsDecoded);

// Notes the band of rows written, top row first (clamped to the picture's
// height by its readers). status may be null.
void NoteRowsWritten(LoadStatus *status, int64_t first, int64_t end);

// The damage as a reason line's text, "damaged: CAUSE, 57 of 100 rows", or
// "" when the picture is whole.
std::string DamageText(const LoadStatus &status, int32_t height);

// Notes the cause of a failure in status (which may be null: the caller did
// not ask). A trailing line end of the detail is left out. A directory read
// as a file fails at its first read, whatever the loader makes of that, so
// once noted it stays the cause.
void NoteLoadError(LoadStatus *status, LoadError error, const char *detail = "");

// Damaged for a size with a side of 0 or less, TooLarge for one past the
// picture-size limit, None for a size a picture may have.
LoadError PictureSizeError(int64_t width, int64_t height, int64_t bytesPerPixel);

// The same, with the cause noted in status when there is one: Damaged with
// damagedDetail, TooLarge with the picture's size and the limit in force.
LoadError NotePictureSizeError(LoadStatus *status, int64_t width, int64_t height,
                               int64_t bytesPerPixel, const char *damagedDetail = "empty picture");

// Entry i = (i, i, i) in all 256 entries of the three maps.
void SetGreyRamp(uint8_t *red, uint8_t *green, uint8_t *blue);
inline void SetGreyRamp(PicInfo *info) {
    SetGreyRamp(info->mapRed, info->mapGreen, info->mapBlue);
}

// Turns pixelCount pixels stored blue, green, red into red, green, blue.
void SwapRedBlue(uint8_t *pixels, size_t pixelCount);

// Error routines: each writes its message, or nothing, to the message stream
// of the load's status record (nothing without a record), and returns 0,
// which its loader returns in turn. What they write is safe to show on a
// terminal as it stands: a file name in it is escaped.
using ErrorRoutine = int (*)(const LoadStatus *status, const char *fileName, const char *message);
int PCXError(const LoadStatus *status, const char *fileName, const char *message);
int RLEError(const LoadStatus *status, const char *fileName, const char *message);
int IRISError(const LoadStatus *status, const char *fileName, const char *message);
int PBMError(const LoadStatus *status, const char *fileName, const char *message);

// A refusal of a loader that names its failures: passes the message to the
// loader's error routine and notes the cause, with the detail given or else
// the message itself. Returns the routine's 0.
int RefuseLoad(ErrorRoutine errorRoutine, const char *fileName, LoadStatus *status, LoadError cause,
               const char *message, const char *detail = nullptr);
