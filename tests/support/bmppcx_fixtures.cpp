#include "tests/support/bmppcx_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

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
            const Rgb &c = palette[static_cast<size_t>(pick(x, y)) % palette.size()];
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
        }
    std::string path = TempPath("source.ppm");
    WriteFileBytes(path, bytes);
    return path;
}

RgbImage SourceImage(const std::string &ppmPath) {
    RgbImage image;
    ParseNetpbm(ReadFileBytes(ppmPath), &image);
    return image;
}

std::vector<std::string> CorpusFiles(const std::string &relative,
                                     const std::vector<std::string> &suffixes) {
    std::vector<std::string> files;
    std::string root = CorpusPath(relative);
    if (root.empty()) return files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().string();
        for (const std::string &suffix : suffixes)
            if (name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                files.push_back(name);
                break;
            }
    }
    std::sort(files.begin(), files.end());
    return files;
}
