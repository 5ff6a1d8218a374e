/*
 * Records how a load went in the caller's LoadStatus and turns it into text. A refused picture
 * goes through RefuseLoad, which stores the cause with NoteLoadError and then calls the loader's
 * error routine, whose 0 becomes the loader's result. A picture delivered in part is described by
 * NoteDamage and NoteRowsWritten instead, which leave the error field alone, and DamageText words
 * it later. The first damage noted stays, while a later error replaces an earlier one.
 */
#include "loaders/picinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "loaders/terminal_text.h"
#include "platform/memory/picture_limit.h"

const char *LoadErrorText(LoadError error) {
    switch (error) {
    case LoadError::None: return "no error";
    case LoadError::NoSuchFile: return "no such file";
    case LoadError::CannotOpen: return "cannot be opened";
    case LoadError::IsDirectory: return "a directory";
    case LoadError::NotAPicture: return "not a picture format Tessaly reads";
    case LoadError::KindNotRead: return "a kind of picture Tessaly does not read";
    case LoadError::Damaged: return "damaged";
    case LoadError::TooLarge: return "too large";
    case LoadError::OutOfMemory: return "out of memory";
    }
    // Reached only by a value that is no enumerator; without a default case, compilers can warn
    // when a new one has no text.
    return "unknown error";
}

// Needs a record: unlike the Note functions, it does not accept null.
void ClearLoadError(LoadStatus *status) {
    status->error = LoadError::None;
    status->detail[0] = '\0';
    status->damage[0] = '\0';
    status->rowsDecoded = -1;
    status->firstRowWritten = 0;
    status->endRowWritten = AllRows;
}

void NoteDamage(LoadStatus *status, const char *cause, int64_t rowsDecoded) {
    // The text doubles as the "already noted" mark, so it and the row count stay a pair: a PCX cut
    // in its image data keeps that count when the colour map then ends early too.
    if (!status || status->damage[0]) return;
    size_t length = strlen(cause);
    while (length > 0 && (cause[length - 1] == '\n' || cause[length - 1] == '.'))
        --length;
    if (length >= sizeof status->damage) length = sizeof status->damage - 1;
    // An empty text would mean an undamaged picture, so a cause of nothing but periods and line
    // ends gets a stock one.
    if (length == 0) {
        snprintf(status->damage, sizeof status->damage, "%s", "data ends early");
    } else {
        memcpy(status->damage, cause, length);
        status->damage[length] = '\0';
    }
    // Clamped before narrowing: a negative count becomes 0 and cannot pass for -1, "not counted".
    status->rowsDecoded = static_cast<int32_t>(std::clamp<int64_t>(rowsDecoded, 0, INT32_MAX));
}

void NoteRowsWritten(LoadStatus *status, int64_t first, int64_t end) {
    if (!status) return;
    status->firstRowWritten = static_cast<int32_t>(std::clamp<int64_t>(first, 0, INT32_MAX));
    // The lower bound is the first row as stored, so the band never runs backwards: 10 and 4 give
    // the empty band [10, 10).
    status->endRowWritten =
        static_cast<int32_t>(std::clamp<int64_t>(end, status->firstRowWritten, INT32_MAX));
}

std::string DamageText(const LoadStatus &status, int32_t height) {
    if (!status.damage[0]) return "";
    std::string text = std::string(LoadErrorText(LoadError::Damaged)) + ": " + status.damage;
    if (status.rowsDecoded >= 0 && height > 0)
        text += ", " + std::to_string(std::min(status.rowsDecoded, height)) + " of " +
                std::to_string(height) + " rows";
    return text;
}

void NoteLoadError(LoadStatus *status, LoadError error, const char *detail) {
    if (!status || status->error == LoadError::IsDirectory) return;
    status->error = error;
    size_t length = strlen(detail);
    // Periods stay here, unlike in NoteDamage, which has a row count to append.
    while (length > 0 && detail[length - 1] == '\n')
        --length;
    if (length >= sizeof status->detail) length = sizeof status->detail - 1;
    memcpy(status->detail, detail, length);
    status->detail[length] = '\0';
}

LoadError PictureSizeError(int64_t width, int64_t height, int64_t bytesPerPixel) {
    if (width <= 0 || height <= 0) return LoadError::Damaged;
    return PictureSizeAllowed(width, height, bytesPerPixel) ? LoadError::None : LoadError::TooLarge;
}

LoadError NotePictureSizeError(LoadStatus *status, int64_t width, int64_t height,
                               int64_t bytesPerPixel, const char *damagedDetail) {
    const LoadError error = PictureSizeError(width, height, bytesPerPixel);
    if (error == LoadError::Damaged) NoteLoadError(status, error, damagedDetail);
    if (error != LoadError::TooLarge) return error;
    // Megabytes of 2^20 bytes, as the limit is set; the picture's rounded up,
    // so that it never reads as within the limit.
    constexpr double Megabyte = 1 << 20;
    // Multiplied as doubles, since the integer product of a refused size could overflow.
    // 20000x20000 at 3 bytes is 1144.4 MB and shows as 1145.
    const double pictureBytes = static_cast<double>(width) * static_cast<double>(height) *
                                static_cast<double>(bytesPerPixel);
    bool bySetting = false;
    const uint64_t limit = PictureLimitInForce(&bySetting);
    // sizeof does not evaluate its operand, so a null status does no harm here.
    char detail[sizeof status->detail];
    snprintf(detail, sizeof detail, "%lldx%lld pixels need %.0f MB; the limit is %llu MB%s",
             static_cast<long long>(width), static_cast<long long>(height),
             ceil(pictureBytes / Megabyte), static_cast<unsigned long long>(limit >> 20),
             bySetting ? " (TESSALY_MAX_MB)" : "");
    NoteLoadError(status, error, detail);
    return error;
}

void SetGreyRamp(uint8_t *red, uint8_t *green, uint8_t *blue) {
    for (int i = 0; i < 256; ++i)
        red[i] = green[i] = blue[i] = static_cast<uint8_t>(i);
}

// Works in place on 3 * pixelCount bytes; green stays put, and a second call restores the old
// order.
void SwapRedBlue(uint8_t *pixels, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i) {
        const uint8_t blue = pixels[3 * i];
        pixels[3 * i] = pixels[3 * i + 2];
        pixels[3 * i + 2] = blue;
    }
}

// The message is printed as data, so a percent sign in it is harmless; the file name is left out.
int PCXError(const LoadStatus *status, const char *, const char *message) {
    if (status && status->messages) fprintf(status->messages, "%s", message);
    return 0;
}

// The name comes from the user and may hold anything: it is escaped, as is
// every text of a file that reaches a terminal.
int RLEError(const LoadStatus *status, const char *fileName, const char *message) {
    if (status && status->messages)
        fprintf(status->messages, "%s:  %s", TerminalSafeText(fileName).c_str(), message);
    return 0;
}

// Silent, so the cause reaches the caller only through the status record.
int IRISError(const LoadStatus *, const char *, const char *) {
    return 0;
}

int PBMError(const LoadStatus *, const char *, const char *) {
    return 0;
}

int RefuseLoad(ErrorRoutine errorRoutine, const char *fileName, LoadStatus *status, LoadError cause,
               const char *message, const char *detail) {
    // Noted first, so the routine receives a record that already holds the cause.
    NoteLoadError(status, cause, detail ? detail : message);
    return errorRoutine(status, fileName, message);
}
