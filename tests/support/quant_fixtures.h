// True-colour pictures for the colour-reduction tests.
#pragma once

#include <cstdint>
#include <vector>

// Red, green, blue bytes, rows top first.
struct TruePicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Smooth gradients and soft shapes with a little grain, as in a photograph:
// many distinct colours, mostly in a few regions of colour space.
TruePicture PhotoLikePicture(int32_t width, int32_t height, uint32_t seed);

// Every byte independent and uniform over 0 to 255.
TruePicture NoisePicture(int32_t width, int32_t height, uint32_t seed);

// The 256-entry colour maps a conversion writes, each entry preset to `fill`
// so that entries left alone can be told apart.
struct ColourMaps {
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
    explicit ColourMaps(uint8_t fill = 0);
};
