#include "quant/convert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory/picture_limit.h"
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

// Not a colour key: keys hold 24 bits.
constexpr uint32_t NoColour = 0xFFFFFFFF;

// The at most 256 colours of the exact method, by key: open addressing in
// four times as many slots as colours, so that a probe rarely goes past the
// first slot.
struct ColourSet {
    struct Slot {
        uint32_t key = NoColour;
        uint8_t position = 0; // in ascending key order, once known
    };
    static constexpr uint32_t Slots = 1024;
    Slot slots[Slots];

    static uint32_t Home(uint32_t key) { return (key * 2654435761u) >> 22; }
    Slot *Find(uint32_t key) {
        for (uint32_t i = Home(key);; i = (i + 1) % Slots) {
            if (slots[i].key == key) return &slots[i];
            if (slots[i].key == NoColour) return nullptr;
        }
    }
    void Insert(uint32_t key) {
        uint32_t i = Home(key);
        while (slots[i].key != NoColour)
            i = (i + 1) % Slots;
        slots[i].key = key;
    }
};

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
    // The colours met so far also go into a small hash set, so that a pixel
    // of a known colour costs one probe or two instead of a search of the
    // sorted table; and a pixel of the same colour as the one before costs
    // nothing.
    ColourSet seen;

    const uint8_t *pixel = conversion.source;
    uint32_t previous = NoColour;
    for (size_t i = 0; i < pixels; ++i, pixel += 3) {
        const uint32_t key = ColourKey(pixel);
        if (key == previous) continue;
        previous = key;
        if (seen.Find(key) != nullptr) continue;
        int32_t insertAt = 0;
        FindKey(keys, count, key, &insertAt);
        if (count >= limit) return 0;
        memmove(&keys[insertAt + 1], &keys[insertAt], sizeof(uint32_t) * size_t(count - insertAt));
        keys[insertAt] = key;
        ++count;
        seen.Insert(key);
    }

    // Each colour's position in ascending order becomes its index.
    for (int32_t position = 0; position < count; ++position)
        seen.Find(keys[position])->position = uint8_t(position);
    pixel = conversion.source;
    previous = NoColour;
    uint8_t index = 0;
    for (size_t i = 0; i < pixels; ++i, pixel += 3) {
        const uint32_t key = ColourKey(pixel);
        if (key != previous) {
            const ColourSet::Slot *slot = seen.Find(key);
            if (slot == nullptr) {
                fprintf(stderr, "QuickCheck:  impossible situation!\n");
                exit(1);
            }
            previous = key;
            index = slot->position;
        }
        conversion.result[i] = index;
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
