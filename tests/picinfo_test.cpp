/*
 * Checks the small helpers that picture loading rests on: byte-order readers, zeroing, the picture
 * size limit, the memory settings, colour maps and the load status. Inputs are temporary files,
 * local arrays or tables of cases. The tests that depend on TESSALY_MAX_MB or JPEGMEM set them per
 * case through ScopedSetting, because the environment is shared by the whole process. LoadStatus
 * carries a result between steps: opening a file resets it, and size checks and loaders then
 * record a cause and a detail in it.
 */
#include "loaders/picinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "loaders/file_reading.h"
#include "loaders/load_settings.h"
#include "platform/memory/picture_limit.h"
#include "tests/support/scoped_setting.h"
#include "tests/support/test_files.h"
#include "viewer/picture_palette.h"

namespace {

// The caller closes the stream. A failed fopen comes back as null, so the tests assert on it
// before reading.
FILE *StreamOf(const std::vector<uint8_t> &bytes) {
    return fopen(TempFileOf(bytes).c_str(), "rb");
}

TEST(ByteReaders, ReadInEitherOrder) {
    // The four reads share one stream position, so each must consume exactly 2 or 4 bytes for the
    // next to start at its own group.
    FILE *f = StreamOf({0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadLE16(f), 0x1234);
    EXPECT_EQ(ReadBE16(f), 0x3412);
    EXPECT_EQ(ReadLE32(f), -1);
    EXPECT_EQ(ReadBE32(f), 0x01020304u);
    fclose(f);
}

// The readers of bytes already in memory, which the loaders and the FLI
// player share; a top bit set must not carry a sign into the wider result.
TEST(ByteReaders, ReadBytesInMemoryInEitherOrder) {
    const uint8_t bytes[] = {0x34, 0x12, 0xFE, 0x80};
    EXPECT_EQ(LE16At(bytes), 0x1234);
    EXPECT_EQ(BE16At(bytes), 0x3412);
    EXPECT_EQ(LE16At(bytes + 2), 0x80FE);
    EXPECT_EQ(LE32At(bytes), 0x80FE1234u);
    EXPECT_EQ(BE32At(bytes), 0x3412FE80u);
}

TEST(ByteReaders, FileSizeLeavesStreamAtStart) {
    FILE *f = StreamOf({9, 8, 7});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileSize(f), 3);
    // Getting 9, the first byte, shows that measuring the size put the position back; a loader can
    // go on to read the header without a rewind.
    EXPECT_EQ(getc(f), 9);
    fclose(f);
}

TEST(ClearBytes, WritesNothingForZeroOrNegativeCounts) {
    uint8_t b[4] = {1, 2, 3, 4};
    ClearBytes(b, 0);
    // Passed on as an unsigned size, -3 would turn into a huge count and overrun the array.
    ClearBytes(b, -3);
    EXPECT_EQ(b[0], 1);
    ClearBytes(b, 2);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 3);
}

TEST(PictureSize, RefusesEmptyAndOversizedPictures) {
    // The fields are 64-bit so that the products cannot wrap before the check sees them. 46341 x
    // 46341 is 2147488281, just past the largest 32-bit int, 2147483647; 16384 x 16384 x 3 is
    // 805306368 and passes.
    struct Case {
        int64_t w, h, bpp;
        bool allowed;
    } cases[] = {
        {1, 1, 1, true},         {640, 480, 3, true},      {0, 10, 1, false},
        {10, -1, 1, false},      {65535, 65535, 1, false}, {30000, 30000, 3, false},
        {16384, 16384, 3, true}, {46341, 46341, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PictureSizeAllowed(c.w, c.h, c.bpp), c.allowed) << c.w << "x" << c.h;
}

// Whole numbers with an optional unit letter in either case; everything
// else, 0 among it, cannot be read (0 bytes).
TEST(MemorySettings, ReadAsNumbersWithAUnitLetter) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    struct Case {
        const char *text;
        // A bare number counts units of 2^20 bytes, so "512" and "512M" would mean the same; G
        // multiplies by 2^30. The largest value accepted is 2^62.
        uint64_t limitBytes; // TESSALY_MAX_MB
        // Decimal units here: a bare number counts thousands, so "512" gives 512000, and M counts
        // millions. G is not a known letter, so "2G" gives 0 although the other setting accepts
        // it.
        uint64_t jpegBytes;  // JPEGMEM
    } cases[] = {
        {"512", 512 * MiB, 512000},
        {"10M", 10 * MiB, 10000000},
        {"10m", 10 * MiB, 10000000},
        {"2G", 2048 * MiB, 0},
        {"2g", 2048 * MiB, 0},
        {"4194304G", uint64_t{1} << 52, 0},
        {"4294967296G", uint64_t{1} << 62, 0},
        {"4294967297G", 0, 0}, // past 2^62 bytes
        {"99999999999999999999999", 0, 0},
        {"0", 0, 0},
        {"0M", 0, 0},
        {"-5", 0, 0},
        {"+5", 0, 0},
        {" 5", 0, 0},
        {"5 ", 0, 0},
        {"abc", 0, 0},
        {"10MB", 0, 0},
        {"10K", 0, 0},
        {"M", 0, 0},
        {"", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReadPictureLimitSetting(c.text), c.limitBytes) << c.text;
        EXPECT_EQ(ReadJpegMemorySetting(c.text), c.jpegBytes) << c.text;
    }
    EXPECT_EQ(ReadPictureLimitSetting(nullptr), 0u);
}

// The first setting given that cannot be read is named with its text; an
// empty one counts as not given, and an unreadable limit is never taken
// for a limit.
TEST(MemorySettings, TheUnreadableOneIsNamed) {
    struct Case {
        const char *limit, *jpeg;
        const char *name; // null: both can be read
        // Stays at the default of 2^30 when the limit is unset, empty or unreadable. A bad JPEGMEM
        // leaves a good limit in force: "3" with "0" still gives 3 MiB.
        uint64_t maxBytes;
    } cases[] = {
        {nullptr, nullptr, nullptr, uint64_t{1} << 30},
        {"", "", nullptr, uint64_t{1} << 30},
        {"64M", "64M", nullptr, uint64_t{64} << 20},
        {"abc", "64M", "TESSALY_MAX_MB", uint64_t{1} << 30},
        {"0", nullptr, "TESSALY_MAX_MB", uint64_t{1} << 30},
        {"3", "0", "JPEGMEM", uint64_t{3} << 20},
        {nullptr, "50x", "JPEGMEM", uint64_t{1} << 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.limit ? c.limit : "unset") + ", " + (c.jpeg ? c.jpeg : "unset"));
        // Both settings must be in place before the calls below. The limit differs between cases
        // in one process, so a value remembered from the first case would fail later ones.
        ScopedSetting limit("TESSALY_MAX_MB", c.limit);
        ScopedSetting jpeg("JPEGMEM", c.jpeg);
        const UnreadableSetting found = FindUnreadableLoadSetting();
        EXPECT_EQ(MaxPictureBytes(), c.maxBytes);
        if (!c.name) {
            EXPECT_EQ(found.name, nullptr);
            continue;
        }
        ASSERT_NE(found.name, nullptr);
        EXPECT_STREQ(found.name, c.name);
        EXPECT_STREQ(found.text, strcmp(c.name, "JPEGMEM") == 0 ? c.jpeg : c.limit);
        EXPECT_NE(found.forms, nullptr);
    }
}

// "too large" says the picture's size and the limit in force: the setting,
// or above 2047 MB the 32-bit bound that no setting moves.
TEST(PictureSize, TooLargeSaysTheSizeAndTheLimitInForce) {
    // Sizes in the message are rounded up to whole MB: 1025x1024 is 1049600 bytes, 1024 over 1 MB,
    // and reads as 2 MB. A picture of exactly the limit is allowed, as 1024x1024 under "1" shows.
    struct Case {
        const char *limit;
        int64_t w, h, bpp;
        LoadError error;
        const char *detail;
    } cases[] = {
        {nullptr, 640, 480, 3, LoadError::None, ""},
        {nullptr, 0, 480, 3, LoadError::Damaged, "empty picture"},
        {nullptr, 20000, 20000, 3, LoadError::TooLarge,
         "20000x20000 pixels need 1145 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"1", 1025, 1024, 1, LoadError::TooLarge,
         "1025x1024 pixels need 2 MB; the limit is 1 MB (TESSALY_MAX_MB)"},
        {"1", 1024, 1024, 1, LoadError::None, ""},
        {"2G", 40000, 30000, 1, LoadError::None, ""},
        {"1G", 40000, 30000, 1, LoadError::TooLarge,
         "40000x30000 pixels need 1145 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"4096", 70000, 70000, 1, LoadError::TooLarge,
         "70000x70000 pixels need 4674 MB; the limit is 2047 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " under " +
                     (c.limit ? c.limit : "the default"));
        ScopedSetting limit("TESSALY_MAX_MB", c.limit);
        LoadStatus status;
        EXPECT_EQ(NotePictureSizeError(&status, c.w, c.h, c.bpp), c.error);
        EXPECT_EQ(status.error, c.error);
        EXPECT_STREQ(status.detail, c.detail);
    }
    // The status is optional; the cause is still returned. 70000x70000 is 4900000000 bytes, above
    // the fixed bound, so this holds whatever the setting.
    EXPECT_EQ(NotePictureSizeError(nullptr, 70000, 70000, 1), LoadError::TooLarge);
}

TEST(ColourMaps, PaletteKeepsTheSixHighBitsOfEveryEntry) {
    uint8_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<uint8_t>(i);
        green[i] = static_cast<uint8_t>(255 - i);
        // Wraps past 255: entry 37 gives 259, stored as 3. The expected value below needs the same
        // cast before its shift.
        blue[i] = static_cast<uint8_t>(i * 7);
    }
    uint8_t palette[768];
    PaletteFromMaps(red, green, blue, palette);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(palette[3 * i], i >> 2) << i;
        ASSERT_EQ(palette[3 * i + 1], (255 - i) >> 2) << i;
        ASSERT_EQ(palette[3 * i + 2], static_cast<uint8_t>(i * 7) >> 2) << i;
    }
    // The palette is interleaved red, green, blue, so index 3 is the red of entry 1 and index 12
    // the red of entry 4.
    EXPECT_EQ(palette[3], 0) << "1 becomes 0";
    EXPECT_EQ(palette[12], 1) << "4 becomes 1";
}

TEST(ColourMaps, GreyRampAndRedBlueSwap) {
    PicInfo info;
    // Filled with a wrong value first, so a ramp that skipped this map would be noticed.
    memset(info.mapGreen, 9, sizeof info.mapGreen);
    SetGreyRamp(&info);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(info.mapRed[i] == i && info.mapGreen[i] == i && info.mapBlue[i] == i) << i;

    uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The count is in pixels, not bytes: two pixels cover six bytes, and the last three must stay
    // as they were.
    SwapRedBlue(pixels, 2);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 9),
              (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7, 8, 9}));
}

TEST(LoadStatus, CauseAndDetailAsNoted) {
    LoadStatus status;
    EXPECT_EQ(status.error, LoadError::None);
    NoteLoadError(&status, LoadError::Damaged, "EOF reached in PCX header.\n");
    EXPECT_EQ(status.error, LoadError::Damaged);
    EXPECT_STREQ(status.detail, "EOF reached in PCX header.") << "line end left out";
    // Noting a cause without a detail empties the old one, so text from an earlier error never
    // sits beside a new cause.
    NoteLoadError(&status, LoadError::TooLarge);
    EXPECT_EQ(status.error, LoadError::TooLarge);
    EXPECT_STREQ(status.detail, "");
    NoteLoadError(&status, LoadError::Damaged, std::string(200, 'x').c_str());
    EXPECT_EQ(strlen(status.detail), sizeof status.detail - 1) << "cut to the room it has";
    NoteLoadError(nullptr, LoadError::Damaged, "nobody asked");
    EXPECT_STREQ(LoadErrorText(LoadError::NotAPicture), "not a picture format Tessaly reads");
    EXPECT_STREQ(LoadErrorText(LoadError::TooLarge), "too large");
}

TEST(LoadStatus, OpeningNamesWhatIsNotAFile) {
    LoadStatus status;
    status.error = LoadError::Damaged; // cleared when a load starts
    std::string file = TempFileOf({1}, "open.bin");
    EXPECT_NE(OpenPictureFile(file.c_str(), &status), nullptr);
    EXPECT_EQ(status.error, LoadError::None);

    EXPECT_EQ(OpenPictureFile(TempPath("absent.bin").c_str(), &status), nullptr);
    EXPECT_EQ(status.error, LoadError::NoSuchFile);

    // A directory opens; its reads fail, and whatever a loader then notes,
    // the directory stays the cause.
    std::string directory = TempPath("directory");
    // An existing directory is no error here, so a repeated run in the same place still works.
    std::filesystem::create_directory(directory);
    EXPECT_NE(OpenPictureFile(directory.c_str(), &status), nullptr);
    EXPECT_EQ(status.error, LoadError::IsDirectory);
    // Unlike Damaged, which a later note replaced in the test above, IsDirectory is kept.
    NoteLoadError(&status, LoadError::NotAPicture);
    EXPECT_EQ(status.error, LoadError::IsDirectory);
}

} // namespace
