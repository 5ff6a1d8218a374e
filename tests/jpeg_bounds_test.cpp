// JPEG files that claim far more than their data holds: scan data that stops
// at a marker or at the end of the file, progressive scans repeated a
// thousand times, a progressive picture whose coefficients would pass the
// picture-size limit, a comment cut short. Decoding costs what the file
// holds, the picture says how far it got and why, and a bound that stops a
// file is named in the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loaders/jpeg.h"
#include "loaders/picinfo.h"
#include "tests/support/hostile_files.h"
#include "tests/support/pbmjpeg_fixtures.h"
#include "tests/support/picture_rgb.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/resident_memory.h"
#include "tests/support/scoped_setting.h"
#include "tests/support/test_files.h"

namespace {

JpegLayout Layout(int side, bool grey, bool progressive, size_t firstScanBytes) {
    JpegLayout layout;
    layout.width = layout.height = side;
    layout.grey = grey;
    layout.progressive = progressive;
    layout.firstScanBytes = firstScanBytes;
    return layout;
}

JpegLayout WithScans(JpegLayout layout, int scans, int runs, size_t bytes) {
    layout.acScans = scans;
    layout.acRuns = runs;
    layout.acScanBytes = bytes;
    return layout;
}

JpegLayout WithoutEndMarker(JpegLayout layout) {
    layout.endMarker = false;
    return layout;
}

JpegLayout WithRestarts(JpegLayout layout, int interval, int markers) {
    layout.restartInterval = interval;
    layout.emptyRestartIntervals = markers;
    return layout;
}

struct HostileCase {
    const char *name;
    std::vector<uint8_t> file;
    LoadError error;     // None: delivered
    const char *said;    // in the damage (delivered) or the detail (refused)
    int32_t rowsAtLeast; // rows decoded, delivered pictures
    int32_t rowsAtMost;
};

// Each file is delivered as far as its data goes, or refused, while the
// process's peak resident memory grows by far less than the picture its
// header claims (18,000 x 18,000 colour is 972 MB).
TEST(HostileJpeg, CostFollowsTheFile) {
    ScopedSetting unset("TESSALY_MAX_MB", nullptr);
    ScopedSetting unsetJpeg("JPEGMEM", nullptr);
    const JpegLayout grey16000 = Layout(16000, true, true, 370);
    const HostileCase cases[] = {
        {"baseline 18000 x 18000, data ending at the end marker",
         JpegFileOf(Layout(18000, false, false, 480)), LoadError::None,
         "premature end of data segment", 0, 16},
        {"baseline 18000 x 18000, data ending with the file",
         JpegFileOf(WithoutEndMarker(Layout(18000, false, false, 480))), LoadError::None,
         "Premature end of JPEG file", 0, 16},
        {"baseline 18000 x 18000, restart intervals with no data",
         JpegFileOf(WithRestarts(Layout(18000, false, false, 8), 65535, 80)), LoadError::None,
         "premature end of data segment", 0, 16},
        {"progressive 18000 x 18000: coefficients past the limit",
         JpegFileOf(Layout(18000, false, true, 370)), LoadError::TooLarge,
         "18000x18000 pixels need 927 MB and the decoder 1854 MB more; the limit is 1024 MB", 0, 0},
        {"progressive grey 16000 x 16000, data ending in the first scan", JpegFileOf(grey16000),
         LoadError::None, "premature end of data segment", 0, 16},
        {"progressive grey 16000 x 16000, a short scan repeated 1000 times",
         JpegFileOf(WithScans(Layout(16000, true, true, 16), 1000, 1, 1)), LoadError::None,
         "premature end of data segment", 0, 16},
        {"progressive grey 2048 x 2048, 1000 whole scans",
         JpegFileOf(WithScans(Layout(2048, true, true, 2048 * 2048 / 64 / 8), 1000, 3, 0)),
         LoadError::None, "its scans take more work than 27332 bytes of file hold", 2048, 2048},
        {"progressive grey 64 x 64, 600 scans",
         JpegFileOf(WithScans(Layout(64, true, true, 8), 600, 1, 0)), LoadError::None,
         "more than 500 scans; decoding stopped at scan 501", 64, 64},
        {"comment cut short by the end of the file",
         {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFF, 'a'},
         LoadError::Damaged,
         "JPEG datastream contains no image",
         0,
         0},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempFileOf(c.file, "hostile.jpg");
        PicInfo info{};
        LoadStatus status;
        status.messages = nullptr;
        int result = 0;
        const long growth = PeakGrowthKiB([&] { result = LoadJPEG(path.c_str(), &info, &status); });
        EXPECT_EQ(status.error, c.error) << LoadErrorText(status.error) << ": " << status.detail;
        if (c.error == LoadError::None) {
            ASSERT_EQ(result, 1);
            EXPECT_NE(strstr(status.damage, c.said), nullptr) << status.damage;
            EXPECT_GE(status.rowsDecoded, c.rowsAtLeast);
            EXPECT_LE(status.rowsDecoded, c.rowsAtMost);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(info.pixels, nullptr);
            EXPECT_NE(strstr(status.detail, c.said), nullptr) << status.detail;
        }
        if (growth >= 0) {
            EXPECT_LT(growth, ResidentGrowthLimitKiB) << "KiB of peak resident memory";
        }
        ReleasePicture(&info);
    }
}

// The decoder's warnings make the picture damaged, with the first warning as
// the cause and the rows the data reached; a picture small enough for its
// file is still completed as djpeg completes it. A whole file says nothing.
TEST(HostileJpeg, WarningsAreDamage) {
    REQUIRE_OR_SKIP(HaveTool("djpeg"), "djpeg missing");
    // 64 x 64 colour: 192 blocks of two bits each, 48 bytes of scan data.
    struct Case {
        const char *name;
        size_t scanBytes;
        int djpegStatus;
        const char *damage; // "" for a whole picture
        int32_t rowsDecoded;
    } cases[] = {
        {"whole", 48, 0, "", 0},
        // 80 bits: the first row of blocks (48 bits) and a part of the second.
        {"data ending at the end marker", 10, 2, "Corrupt JPEG data: premature end of data segment",
         8},
        {"bytes between the data and the end marker", 48 + 20, 2, "extraneous bytes before marker",
         64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            TempFileOf(JpegFileOf(Layout(64, false, false, c.scanBytes)), "small.jpg");
        RgbImage expected;
        ASSERT_EQ(DecodeWithTool("djpeg -rgb -pnm {}", path, &expected), c.djpegStatus);
        PicInfo info{};
        LoadStatus status;
        ASSERT_EQ(LoadJPEG(path.c_str(), &info, &status), 1);
        EXPECT_TRUE(PictureAsRgb(info).rgb == expected.rgb);
        if (c.damage[0] == '\0') {
            EXPECT_STREQ(status.damage, "");
        } else {
            EXPECT_NE(strstr(status.damage, c.damage), nullptr) << status.damage;
            EXPECT_EQ(status.rowsDecoded, c.rowsDecoded);
        }
        ReleasePicture(&info);
    }
}

// A large progressive picture cut within its first scan, too large to
// complete for its few kilobytes: the rows the scan reached come out as
// djpeg makes them from the same coefficients, but for the last few, whose
// smoothing across blocks would look past the data; every row below stays
// untouched.
TEST(HostileJpeg, ProgressiveCutShort) {
    REQUIRE_OR_SKIP(HaveTool("cjpeg") && HaveTool("djpeg") && HaveTool("ppmpat"),
                    "cjpeg, djpeg or ppmpat missing");
    const std::string whole = MakeFile(
        "ppmpat -camo -randomseed=5 2400 2000 | cjpeg -grayscale -progressive", "whole.jpg");
    ASSERT_FALSE(whole.empty());
    std::vector<uint8_t> bytes = ReadFileBytes(whole);
    bytes.resize(4000);
    const std::string path = TempFileOf(bytes, "cut.jpg");
    RgbImage expected;
    ASSERT_EQ(DecodeWithTool("djpeg -rgb -pnm {}", path, &expected), 2);

    PicInfo info{};
    LoadStatus status;
    ASSERT_EQ(LoadJPEG(path.c_str(), &info, &status), 1);
    ASSERT_EQ(info.width, 2400);
    ASSERT_EQ(info.height, 2000);
    EXPECT_NE(strstr(status.damage, "Premature end of JPEG file"), nullptr) << status.damage;
    const size_t decoded = static_cast<size_t>(status.rowsDecoded) * 2400;
    ASSERT_GT(status.rowsDecoded, 0);
    ASSERT_LT(status.rowsDecoded, 2000);
    const std::vector<uint8_t> got = PictureAsRgb(info).rgb;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(decoded * 3),
                           expected.rgb.begin()));
    const uint8_t *pixels = info.pixels.get();
    EXPECT_TRUE(std::all_of(pixels + decoded, pixels + size_t{2400} * 2000,
                            [](uint8_t p) { return p == 0; }));
    ReleasePicture(&info);
}

// A comment segment that claims 65,533 bytes where the file ends after
// three: the comment holds those three, and the reader does not go on
// refilling past the end of the file two bytes at a time.
TEST(HostileJpeg, CommentCutShortEndsWithTheFile) {
    JpegLayout layout = Layout(16, false, false, 3);
    layout.endMarker = false;
    std::vector<uint8_t> file = JpegFileOf(layout);
    file.insert(file.end(), {0xFF, 0xFE, 0xFF, 0xFF, 'a', 'b', 'c'});
    const std::string path = TempFileOf(file, "comment.jpg");
    PicInfo info{};
    LoadStatus status;
    ASSERT_EQ(LoadJPEG(path.c_str(), &info, &status), 1);
    ASSERT_NE(info.comment, nullptr);
    EXPECT_STREQ(info.comment.get(), "abc");
    EXPECT_NE(strstr(status.damage, "Premature end of JPEG file"), nullptr) << status.damage;
    ReleasePicture(&info);
}

} // namespace
