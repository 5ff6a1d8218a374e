// The viewer's animation road: the real program plays an FLI file in the
// 320 x 200 mode, paced by the file's frame time, until a key comes.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/card/adapter.h"
#include "tests/support/dac_levels.h"
#include "tests/support/fli_fixtures.h"
#include "tests/support/test_files.h"

namespace {

// Pictures 0 to 3, each one flat colour index: 10, 20, 30, 40.
std::string WriteFlatAnimation(uint16_t speed) {
    FliBytes palette(768, 0);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i % 64);
        palette[i * 3 + 1] = static_cast<uint8_t>((i / 4) % 64);
        palette[i * 3 + 2] = 63;
    }
    std::vector<FliPicture> pictures;
    for (int k = 1; k <= 4; ++k)
        pictures.push_back(FliPicture(FliPixels, uint8_t(10 * k)));
    return TempFileOf(FliAnimation(palette, pictures, speed), "flat.fli");
}

// Colour index shown at the centre of a snapshot, found through the palette.
int ShownIndex(const std::string &shot) {
    RgbImage image;
    if (!ParseNetpbm(ReadFileBytes(shot), &image) || image.width != 320) return -1;
    uint8_t red = image.rgb[(100 * 320 + 160) * 3];
    for (int i : {10, 20, 30, 40})
        if (DacLevel(static_cast<uint8_t>(i % 64)) == red) return i;
    return -2;
}

TEST(AnimationRoad, PlaysAtTheFilesFrameTimeAndEndsOnAKey) {
    // 35/70 s = half a second a frame: frame 0 is shown at once, frame 1
    // from 0.5 s on, frame 2 from 1 s on.
    std::string fli = WriteFlatAnimation(35);
    std::string early = TempPath("early.ppm"), later = TempPath("later.ppm");
    std::string output;
    int status =
        RunCommand("env TESSALY_DISPLAY=none TESSALY_KEYS=shot:" + early +
                       ",wait:750,shot:" + later + " " TESSALY_BINARY " " + fli + " </dev/null",
                   &output);
    EXPECT_EQ(status, 255); // every animation run ends with the failure status
    EXPECT_EQ(output, "");
    EXPECT_EQ(ShownIndex(early), 10);
    EXPECT_EQ(ShownIndex(later), 20);
}

TEST(AnimationRoad, UnreadableAnimationEndsAfterTheModeSwitch) {
    std::vector<uint8_t> header(6, 0);
    header[4] = 0x11;
    header[5] = 0xAF;
    std::string path = TempFileOf(header, "short.fli");
    EXPECT_EQ(RunCommand("env TESSALY_DISPLAY=none " TESSALY_BINARY " " + path + " </dev/null"),
              255);
}

} // namespace
