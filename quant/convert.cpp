#include "quant/convert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/picture_limit.h"
#include "quant/mediancut.h"

namespace {

uint32_t ColourKey(const uint8_t *pixel) {
    return (uint32_t{pixel[0]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[2];
}

// Binary search of the sorted key table. Returns the position of the key
// when found; otherwise -1, with *insertAt the position that keeps the order.
int32_t FindKey(const uint32_t *keys, int32_t count, uint32_t key, int32_t *insertAt) {
    int32_t low = 0, high = count - 1;
    while (low <= high) {
        int32_t mid = (low + high) / 2;
        if (keys[mid] > key)
            high = mid - 1;
        else if (keys[mid] < key)
            low = mid + 1;
        else
            return mid;
    }
    *insertAt = low;
    return -1;
}

} // namespace

int QuickCheck(const ConversionState &conversion, int32_t limit) {
    if (limit > 256) limit = 256;
    if (conversion.source == nullptr || conversion.result == nullptr ||
        conversion.mapRed == nullptr || conversion.mapGreen == nullptr ||
        conversion.mapBlue == nullptr)
        return 0;
    uint32_t keys[256];
    int32_t count = 0;
    const size_t pixels = size_t(conversion.width) * size_t(conversion.height);

    const uint8_t *pixel = conversion.source;
    for (size_t i = 0; i < pixels; ++i, pixel += 3) {
        int32_t insertAt = 0;
        uint32_t key = ColourKey(pixel);
        if (FindKey(keys, count, key, &insertAt) >= 0) continue;
        if (count >= limit) return 0;
        memmove(&keys[insertAt + 1], &keys[insertAt], sizeof(uint32_t) * size_t(count - insertAt));
        keys[insertAt] = key;
        ++count;
    }

    pixel = conversion.source;
    for (size_t i = 0; i < pixels; ++i, pixel += 3) {
        int32_t insertAt = 0;
        int32_t position = FindKey(keys, count, ColourKey(pixel), &insertAt);
        if (position < 0) {
            fprintf(stderr, "QuickCheck:  impossible situation!\n");
            exit(1);
        }
        conversion.result[i] = uint8_t(position);
    }

    for (int32_t i = 0; i < count; ++i) {
        conversion.mapRed[i] = uint8_t(keys[i] >> 16);
        conversion.mapGreen[i] = uint8_t(keys[i] >> 8);
        conversion.mapBlue[i] = uint8_t(keys[i]);
    }
    return 1;
}

PictureBuffer Convert24to8(const uint8_t *source, int32_t width, int32_t height,
                           int32_t colourCount, uint8_t *mapRed, uint8_t *mapGreen,
                           uint8_t *mapBlue) {
    if (colourCount <= 0) colourCount = 255;
    // The maps have 256 entries and the result holds one byte per pixel.
    if (colourCount > 256) colourCount = 256;

    if (source == nullptr || mapRed == nullptr || mapGreen == nullptr || mapBlue == nullptr)
        return nullptr;
    if (!PictureSizeAllowed(width, height, 3)) return nullptr;
    // Every byte is written by the exact method or by the median cut.
    PictureBuffer result = NewUnclearedPicture(size_t(width) * size_t(height));
    if (result == nullptr) return nullptr;
    const ConversionState conversion = {source, width,    height,  colourCount,
                                        mapRed, mapGreen, mapBlue, result.get()};
    if (QuickCheck(conversion, colourCount) != 1 && MedianCut(conversion) != 0) return nullptr;
    return result;
}
