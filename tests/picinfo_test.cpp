#include "loaders/picinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "loaders/file_reading.h"
#include "platform/memory/picture_limit.h"
#include "tests/support/test_files.h"
#include "viewer/picture_palette.h"

namespace {

FILE *StreamOf(const std::vector<uint8_t> &bytes) {
    return fopen(TempFileOf(bytes).c_str(), "rb");
}

TEST(ByteReaders, ReadInEitherOrder) {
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
    EXPECT_EQ(getc(f), 9);
    fclose(f);
}

TEST(ClearBytes, WritesNothingForZeroOrNegativeCounts) {
    uint8_t b[4] = {1, 2, 3, 4};
    ClearBytes(b, 0);
    ClearBytes(b, -3);
    EXPECT_EQ(b[0], 1);
    ClearBytes(b, 2);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 3);
}

TEST(PictureSize, RefusesEmptyAndOversizedPictures) {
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

TEST(ColourMaps, PaletteKeepsTheSixHighBitsOfEveryEntry) {
    uint8_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<uint8_t>(i);
        green[i] = static_cast<uint8_t>(255 - i);
        blue[i] = static_cast<uint8_t>(i * 7);
    }
    uint8_t palette[768];
    PaletteFromMaps(red, green, blue, palette);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(palette[3 * i], i >> 2) << i;
        ASSERT_EQ(palette[3 * i + 1], (255 - i) >> 2) << i;
        ASSERT_EQ(palette[3 * i + 2], static_cast<uint8_t>(i * 7) >> 2) << i;
    }
    EXPECT_EQ(palette[3], 0) << "1 becomes 0";
    EXPECT_EQ(palette[12], 1) << "4 becomes 1";
}

TEST(ColourMaps, GreyRampAndRedBlueSwap) {
    PicInfo info;
    memset(info.mapGreen, 9, sizeof info.mapGreen);
    SetGreyRamp(&info);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(info.mapRed[i] == i && info.mapGreen[i] == i && info.mapBlue[i] == i) << i;

    uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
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
    std::filesystem::create_directory(directory);
    EXPECT_NE(OpenPictureFile(directory.c_str(), &status), nullptr);
    EXPECT_EQ(status.error, LoadError::IsDirectory);
    NoteLoadError(&status, LoadError::NotAPicture);
    EXPECT_EQ(status.error, LoadError::IsDirectory);
}

} // namespace
