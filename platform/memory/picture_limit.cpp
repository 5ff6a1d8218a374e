#include "platform/memory/picture_limit.h"

#include <cstdlib>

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
