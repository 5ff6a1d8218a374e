/*
 * Makes test pictures, writes them as PNM files, runs outside converters on them and compares the
 * results. LoadedPicture runs a loader once in its constructor and keeps the result, info and
 * status; Pixels and Rgb then read from that info, so pictures of either pixel kind can be
 * compared as plain RGB bytes.
 */
#include "tests/support/pattern_fixtures.h"

#include <cstdlib>

#include "tests/support/reference_decode.h"

RgbImage PatternImage(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    // Sums wrap modulo 256. Pixel (1, 1) has red 37 + 101 + 7 = 145, green 230 and blue 315 - 256
    // = 59. The x * y term keeps rows from being shifted copies of each other.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>(x * 37 + y * 101 + c * 85 + x * y * 7);
    return image;
}

RgbImage GreyVersion(const RgbImage &image) {
    RgbImage grey = image;
    // Grey is the red value, not a weighted mix, which matches what WritePnm stores for a grey
    // file.
    for (size_t i = 0; i < grey.rgb.size(); i += 3)
        grey.rgb[i + 1] = grey.rgb[i + 2] = grey.rgb[i];
    return grey;
}

bool WritePnm(const std::string &path, const RgbImage &image, bool grey) {
    std::string head = std::string(grey ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
                       std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        bytes.push_back(image.rgb[i]);
        if (!grey) {
            bytes.push_back(image.rgb[i + 1]);
            bytes.push_back(image.rgb[i + 2]);
        }
    }
    return WriteFileBytes(path, bytes);
}

bool RunConverter(const std::string &command, const std::string &source,
                  const std::string &target) {
    std::string line = command;
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"{in}", source}, {"{out}", target}})
        for (size_t at; (at = line.find(key)) != std::string::npos;)
            line.replace(at, key.size(), Quoted(value));
    // The redirection applies to the last command of a pipeline.
    return RunCommand(line + " 2>/dev/null") == 0;
}

long FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    // When one is a prefix of the other, the shorter length is the answer: {1, 2, 3} and {1, 2}
    // give 2.
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

LoadedPicture::LoadedPicture(RecordLoader load, const std::string &path) {
    result = load(path.c_str(), &info, &status);
}

std::vector<uint8_t> LoadedPicture::Pixels() const {
    // With no pixels the result is empty, and so is that of Rgb.
    if (!info.pixels) return {};
    size_t bytes =
        static_cast<size_t>(info.width) * info.height * (info.pixelKind == Pixels24 ? 3 : 1);
    return std::vector<uint8_t>(info.pixels.get(), info.pixels.get() + bytes);
}

std::vector<uint8_t> LoadedPicture::Rgb() const {
    std::vector<uint8_t> pixels = Pixels();
    // Any other kind is taken as one palette index per pixel and looked up in the three colour
    // maps.
    if (info.pixelKind == Pixels24) return pixels;
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint8_t index : pixels) {
        rgb.push_back(info.mapRed[index]);
        rgb.push_back(info.mapGreen[index]);
        rgb.push_back(info.mapBlue[index]);
    }
    return rgb;
}
