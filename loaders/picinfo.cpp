#include "loaders/picinfo.h"

#include <cstdlib>
#include <cstring>

long FileSize(FILE *stream) {
    fseek(stream, 0, SEEK_END);
    long size = ftell(stream);
    fseek(stream, 0, SEEK_SET);
    return size;
}

int32_t ReadLE16(FILE *stream) {
    int b0 = getc(stream);
    int b1 = getc(stream);
    return b0 + 256 * b1;
}

int32_t ReadLE32(FILE *stream) {
    uint32_t b0 = static_cast<uint32_t>(getc(stream));
    uint32_t b1 = static_cast<uint32_t>(getc(stream));
    uint32_t b2 = static_cast<uint32_t>(getc(stream));
    uint32_t b3 = static_cast<uint32_t>(getc(stream));
    // Unsigned arithmetic, then reinterpreted: FF FF FF FF gives -1.
    return static_cast<int32_t>(b0 + (b1 << 8) + (b2 << 16) + (b3 << 24));
}

// A short block read leaves the missing bytes at 0.
int32_t ReadBE16(FILE *stream) {
    uint8_t b[2] = {0, 0};
    if (fread(b, 1, 2, stream) != 2) { /* callers check the stream's indicators */
    }
    return (b[0] << 8) + b[1];
}

uint32_t ReadBE32(FILE *stream) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (fread(b, 1, 4, stream) != 4) { /* callers check the stream's indicators */
    }
    return (uint32_t{b[0]} << 24) + (uint32_t{b[1]} << 16) + (uint32_t{b[2]} << 8) + b[3];
}

void ClearBytes(void *buffer, int32_t count) {
    if (count > 0) memset(buffer, 0, static_cast<size_t>(count));
}

int PCXError(const char *, const char *message) {
    printf("%s", message);
    return 0;
}

int RLEError(const char *fileName, const char *message) {
    printf("%s:  %s", fileName, message);
    return 0;
}

int IRISError(const char *, const char *) {
    return 0;
}

int PBMError(const char *, const char *) {
    return 0;
}

uint64_t MaxPictureBytes() {
    uint64_t limit = uint64_t{1} << 30;
    if (const char *setting = getenv("TESSALY_MAX_MB")) {
        char *end = nullptr;
        unsigned long long mb = strtoull(setting, &end, 10);
        if (end != setting && *end == '\0' && mb > 0 && mb < (uint64_t{1} << 24)) limit = mb << 20;
    }
    return limit;
}

bool PictureSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
    if (width > INT32_MAX || height > INT32_MAX) return false;
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (bytes > INT32_MAX) return false;
    bytes *= static_cast<uint64_t>(bytesPerPixel);
    return bytes <= INT32_MAX && bytes <= MaxPictureBytes();
}
