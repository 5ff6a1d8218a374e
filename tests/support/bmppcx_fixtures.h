// Test support for the BMP and PCX loaders: a record with the status of its
// load, pictures seen through their colour maps, and synthetic source
// pictures for the independent encoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loaders/picinfo.h"
#include "tests/support/picture_rgb.h"
#include "tests/support/test_files.h"

// A zeroed PicInfo and the status of the load that fills it.
struct HeldPicture {
    PicInfo info;
    LoadStatus status;
};

// Number of pixels that differ between two pictures of the same size, or -1
// when the sizes differ.
long CountDifferentPixels(const RgbImage &a, const RgbImage &b);

// A binary PPM (P6) of width x height whose pixel (x, y) is colour
// palette[pick(x, y) % palette.size()], written to a fresh temporary path.
struct Rgb {
    uint8_t r, g, b;
};
std::string WriteSourcePpm(int width, int height, const std::vector<Rgb> &palette,
                           int (*pick)(int x, int y));
RgbImage SourceImage(const std::string &ppmPath);

// Patterns for such pictures, pixel (x, y) to a palette index: neighbours
// that differ (Diagonal), as many indices as the palette has (Spread), and
// two indices in pairs of columns (Checker).
int Diagonal(int x, int y);
int Spread(int x, int y);
int Checker(int x, int y);

// Palettes for them: six and two colours, and 200 distinct colours.
extern const std::vector<Rgb> SixColours;
extern const std::vector<Rgb> TwoColours;
std::vector<Rgb> ManyColours();
