/*
 * Makes synthetic pictures whose colours are known in advance and counts the pixels where two
 * pictures disagree. A pattern function turns a position into an index, a palette turns the index
 * into a colour, and WriteSourcePpm stores the result as a P6 file that SourceImage can read back.
 */
#include "tests/support/bmppcx_fixtures.h"

#include <algorithm>
#include <cstdlib>

long CountDifferentPixels(const RgbImage &a, const RgbImage &b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return -1;
    long differing = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        if (!std::equal(&a.rgb[i], &a.rgb[i] + 3, &b.rgb[i])) ++differing;
    return differing;
}

std::string WriteSourcePpm(int width, int height, const std::vector<Rgb> &palette,
                           int (*pick)(int x, int y)) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The remainder keeps a large index inside the palette: Spread(3, 1) is 50, which with
            // six colours picks entry 2, {200, 30, 40}.
            const Rgb &c = palette[static_cast<size_t>(pick(x, y)) % palette.size()];
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
        }
    return TempFileOf(bytes, "source.ppm");
}

RgbImage SourceImage(const std::string &ppmPath) {
    RgbImage image;
    ParseNetpbm(ReadFileBytes(ppmPath), &image);
    return image;
}

int Diagonal(int x, int y) {
    return x * 3 + y * 5 + (x * y) % 3;
}
int Spread(int x, int y) {
    return x * 11 + y * 17;
}
int Checker(int x, int y) {
    return (x / 2 + y) % 2;
}

const std::vector<Rgb> SixColours = {{0, 0, 0},     {255, 255, 255}, {200, 30, 40},
                                     {10, 220, 60}, {30, 40, 250},   {128, 128, 0}};
const std::vector<Rgb> TwoColours = {{0, 0, 0}, {255, 255, 255}};

std::vector<Rgb> ManyColours() {
    std::vector<Rgb> colours;
    // The products wrap at 256, yet no colour repeats: 7 is odd, so i * 7 takes a different red
    // for each i below 256.
    for (int i = 0; i < 200; ++i)
        colours.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13),
                           static_cast<uint8_t>(i * 29)});
    return colours;
}
