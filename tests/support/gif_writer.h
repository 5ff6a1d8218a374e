// Writes GIF87a files the viewer's GIF reader takes: a full 256-entry colour
// table and one image, coded with 9-bit codes and a clear code often enough
// that the code size never grows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// palette: 768 bytes of 8-bit red, green, blue; pixels: width x height.
std::vector<uint8_t> MakeGif87(int width, int height, const std::vector<uint8_t> &pixels,
                               const std::vector<uint8_t> &palette);

// A picture whose pixel (x, y) is (x + 3 y) mod 256, with a palette where
// entry i is (i, 255 - i, (i * 7) mod 256), written to a temporary file.
std::string WritePatternGif(int width, int height);
std::vector<uint8_t> PatternPalette();
uint8_t PatternPixel(int x, int y);
