/*
 * Builds repeatable test pictures from a size and a seed. Both picture makers fill the bytes in
 * row order and draw from their own generator, so the order of the draws is part of the result: an
 * added or moved draw changes the pictures. The colour maps are a plain preset buffer that uses
 * neither.
 */
#include "tests/support/quant_fixtures.h"

#include <cmath>
#include <cstring>

namespace {

// A small linear congruential generator: the same pictures on every machine.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so the lowest eight are
        // dropped.
        return state >> 8;
    }
};

uint8_t ToByte(double value) {
    // The range tests come before the cast because converting an out-of-range double to a byte is
    // undefined. Fractions are cut off: 254.9 gives 254.
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<uint8_t>(value);
}

} // namespace

TruePicture PhotoLikePicture(int32_t width, int32_t height, uint32_t seed) {
    TruePicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    Lcg random{seed};
    const double cx = width * 0.35, cy = height * 0.55, radius = 0.3 * (width + height) / 2;
    uint8_t *out = picture.rgb.data();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x, out += 3) {
            double u = double(x) / width, v = double(y) / height;
            // Sky-like gradient at the top, warm ground below, a round shape.
            double red = 70 + 120 * v + 30 * std::sin(6.0 * u + 2.0 * v);
            double green = 110 + 60 * (1 - v) + 25 * std::cos(5.0 * v - 3.0 * u);
            double blue = 200 - 150 * v + 20 * std::sin(9.0 * u * v);
            double dx = x - cx, dy = y - cy;
            // A soft-edged mask: near 1 within the circle, 0.5 on its edge, near 0 outside. Three
            // pixels inside the edge it is about 0.73, so the shape's colour gets 73% of the
            // blend.
            double inside = 1.0 / (1.0 + std::exp((std::sqrt(dx * dx + dy * dy) - radius) / 3.0));
            red = red * (1 - inside) + (210 - 40 * u) * inside;
            green = green * (1 - inside) + (60 + 50 * v) * inside;
            blue = blue * (1 - inside) + 40 * inside;
            // One draw from -4 to 4 per pixel, added to all three channels, so the grain changes
            // brightness more than hue.
            double grain = double(random.Next() % 9) - 4;
            out[0] = ToByte(red + grain);
            out[1] = ToByte(green + grain);
            out[2] = ToByte(blue + grain);
        }
    return picture;
}

TruePicture NoisePicture(int32_t width, int32_t height, uint32_t seed) {
    TruePicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    Lcg random{seed};
    for (uint8_t &byte : picture.rgb)
        byte = uint8_t(random.Next());
    return picture;
}

ColourMaps::ColourMaps(uint8_t fill) {
    memset(red, fill, sizeof red);
    memset(green, fill, sizeof green);
    memset(blue, fill, sizeof blue);
}
