#include "loaders/picinfo.h"

#include <cstdio>
#include <cstring>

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
    return "unknown error";
}

void ClearLoadError(LoadStatus *status) {
    status->error = LoadError::None;
    status->detail[0] = '\0';
}

void NoteLoadError(LoadStatus *status, LoadError error, const char *detail) {
    if (!status || status->error == LoadError::IsDirectory) return;
    status->error = error;
    size_t length = strlen(detail);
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

void SetGreyRamp(uint8_t *red, uint8_t *green, uint8_t *blue) {
    for (int i = 0; i < 256; ++i)
        red[i] = green[i] = blue[i] = static_cast<uint8_t>(i);
}

void SwapRedBlue(uint8_t *pixels, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i) {
        const uint8_t blue = pixels[3 * i];
        pixels[3 * i] = pixels[3 * i + 2];
        pixels[3 * i + 2] = blue;
    }
}

int PCXError(const LoadStatus *status, const char *, const char *message) {
    if (status && status->messages) fprintf(status->messages, "%s", message);
    return 0;
}

int RLEError(const LoadStatus *status, const char *fileName, const char *message) {
    if (status && status->messages) fprintf(status->messages, "%s:  %s", fileName, message);
    return 0;
}

int IRISError(const LoadStatus *, const char *, const char *) {
    return 0;
}

int PBMError(const LoadStatus *, const char *, const char *) {
    return 0;
}

int RefuseLoad(ErrorRoutine errorRoutine, const char *fileName, LoadStatus *status, LoadError cause,
               const char *message, const char *detail) {
    NoteLoadError(status, cause, detail ? detail : message);
    return errorRoutine(status, fileName, message);
}
