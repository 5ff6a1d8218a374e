/*
 * Copies a picture record into a standalone RGB image, taking 24-bit pixels unchanged and looking
 * up each pixel of other kinds in the record's three colour maps.
 */
#include "tests/support/picture_rgb.h"

RgbImage PictureAsRgb(const PicInfo &info) {
    RgbImage image;
    if (!info.pixels || info.width <= 0 || info.height <= 0) return image;
    image.width = info.width;
    image.height = info.height;
    size_t count = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
    if (info.pixelKind == Pixels24) {
        image.rgb.assign(info.pixels.get(), info.pixels.get() + 3 * count);
        return image;
    }
    // One index byte becomes three: index 7 yields mapRed[7], mapGreen[7], mapBlue[7].
    image.rgb.resize(3 * count);
    for (size_t i = 0; i < count; ++i) {
        uint8_t index = info.pixels[i];
        image.rgb[3 * i] = info.mapRed[index];
        image.rgb[3 * i + 1] = info.mapGreen[index];
        image.rgb[3 * i + 2] = info.mapBlue[index];
    }
    return image;
}
