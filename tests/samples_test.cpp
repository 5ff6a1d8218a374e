// The sample pictures under samples/: the viewer's screen and the converter's
// output hold the pixels that an independent decoder reads from each file.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

struct Sample {
    const char *file;
    const char *reference; // independent decoder writing netpbm; {} is the file
    int screenWidth;       // width of the mode the viewer opens in
    bool throughDac;       // shown in a 256-colour mode, through the 6-bit palette
};

const Sample Samples[] = {
    {"mosaic.gif", "giftopnm {}", 1024, true},
    {"wizard.bmp", "bmptopnm {}", 640, true},
    {"rose.bmp", "convert {} -depth 8 ppm:-", 640, false},
    {"clouds.pcx", "convert {} -depth 8 ppm:-", 640, true},
    {"clouds.ppm", "convert {} -depth 8 ppm:-", 640, false},
    {"wheel.tga", "tgatoppm {}", 640, false}, // ImageMagick 6 turns it upside down
    {"rainbow.rle", "convert {} -depth 8 ppm:-", 640, false},
    {"sunset.sgi", "convert {} -depth 8 ppm:-", 640, false},
    {"sunset.jpg", "djpeg -pnm {}", 800, false},
    {"wizard-grey.jpg", "djpeg -pnm {}", 1024, true},
    {"wizard.pbm", "convert {} -depth 8 ppm:-", 640, true},
    {"granite.pgm", "convert {} -depth 8 ppm:-", 640, true},
    // The viewer's screen after the first frame; the converter reads no animations.
    {"bounce.fli", "ffmpeg -v error -i {} -frames:v 1 -f image2pipe -vcodec ppm -", 320, true},
};

// An 8-bit value as the screen shows it after the DAC's 6 bits.
uint8_t ThroughDac(uint8_t value) {
    const uint8_t six = value >> 2;
    return static_cast<uint8_t>(six << 2 | six >> 4);
}

TEST(Samples, ViewerAndConverterShowWhatIndependentDecodersRead) {
    for (const char *tool : {"convert", "giftopnm", "bmptopnm", "tgatoppm", "djpeg", "ffmpeg"})
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " is not installed");
    const std::string folder = TESSALY_SOURCE_DIR "/samples/";

    // Every file in the folder has its row, so a new sample cannot go unchecked.
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(std::begin(Samples), std::end(Samples),
                                [&](const Sample &s) { return name == s.file; }))
            << name << " has no row";
    }

    for (const Sample &sample : Samples) {
        SCOPED_TRACE(sample.file);
        const std::string file = folder + sample.file;
        RgbImage expected;
        ASSERT_EQ(DecodeWithTool(sample.reference, file, &expected), 0);

        const bool animation = std::string(sample.file).ends_with(".fli");
        if (!animation) {
            RgbImage converted;
            ASSERT_EQ(DecodeWithTool(TESSALY_TOPNM " {}", file, &converted), 0);
            EXPECT_EQ(converted.width, expected.width);
            EXPECT_EQ(converted.height, expected.height);
            EXPECT_TRUE(converted.rgb == expected.rgb);
        }

        const std::string shot = TempPath("shot.ppm");
        const int status = RunCommand("env TESSALY_DISPLAY=none TESSALY_KEYS=shot:" + shot +
                                      " " TESSALY_BINARY " " + file + " </dev/null >/dev/null");
        EXPECT_EQ(status, animation ? 255 : 0);
        RgbImage screen;
        ASSERT_TRUE(ParseNetpbm(ReadFileBytes(shot), &screen));
        EXPECT_EQ(screen.width, sample.screenWidth);
        const int width = std::min(screen.width, expected.width);
        const int height = std::min(screen.height, expected.height);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x) {
                const uint8_t want = expected.rgb[(size_t(y) * expected.width) * 3 + x];
                const uint8_t got = screen.rgb[(size_t(y) * screen.width) * 3 + x];
                wrong += got != (sample.throughDac ? ThroughDac(want) : want);
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
