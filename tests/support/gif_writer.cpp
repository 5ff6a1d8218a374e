/*
 * Builds GIF87a files in memory for tests. MakeGif87 writes header, palette and image descriptor,
 * then stores each pixel as its own 9-bit LZW code, so nothing is compressed. WritePatternGif
 * feeds it a picture whose pixels and palette come from two formulas, which a test can call again
 * to work out the expected result.
 */
#include "tests/support/gif_writer.h"

#include <algorithm>

#include "tests/support/test_files.h"

std::vector<uint8_t> MakeGif87(int width, int height, const std::vector<uint8_t> &pixels,
                               const std::vector<uint8_t> &palette) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
    PutLE16(out, static_cast<uint32_t>(width));
    PutLE16(out, static_cast<uint32_t>(height));
    out.push_back(0xF7); // global table of 256 entries
    out.push_back(0);
    out.push_back(0);
    // The palette needs at least 768 bytes; later ones are ignored.
    out.insert(out.end(), palette.begin(), palette.begin() + 768);
    out.push_back(',');
    PutLE16(out, 0);
    PutLE16(out, 0);
    PutLE16(out, static_cast<uint32_t>(width));
    PutLE16(out, static_cast<uint32_t>(height));
    out.push_back(0);
    out.push_back(8); // minimum code size

    std::vector<uint8_t> data;
    uint32_t bits = 0;
    int bitCount = 0;
    // Packs codes from the lowest bit up. The clear code 256 gives byte 0x00 and leaves one 1 bit;
    // pixel 5 then makes 1 + 5 * 2 = 11, byte 0x0B.
    auto emit = [&](uint32_t code) {
        bits |= code << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            data.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    const uint32_t clear = 256, end = 257;
    int sinceClear = 0;
    emit(clear);
    for (uint8_t p : pixels) {
        // A reader adds an entry for each code after the first, so 250 pixels fill entries 258 to
        // 506, short of 512.
        if (sinceClear == 250) { // before the table would need 10-bit codes
            emit(clear);
            sinceClear = 0;
        }
        emit(p);
        ++sinceClear;
    }
    emit(end);
    if (bitCount > 0) data.push_back(static_cast<uint8_t>(bits & 0xFF));
    // A block's length is one byte: 300 bytes become blocks of 255 and 45.
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min<size_t>(255, data.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    out.push_back(0);
    out.push_back(';');
    return out;
}

std::vector<uint8_t> PatternPalette() {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i);
        palette[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        palette[i * 3 + 2] = static_cast<uint8_t>((i * 7) % 256);
    }
    return palette;
}

uint8_t PatternPixel(int x, int y) {
    return static_cast<uint8_t>((x + 3 * y) % 256);
}

std::string WritePatternGif(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = PatternPixel(x, y);
    return TempFileOf(MakeGif87(width, height, pixels, PatternPalette()), "pattern.gif");
}
