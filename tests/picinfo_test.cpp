#include "loaders/picinfo.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace {

FILE *StreamOf(const std::vector<uint8_t> &bytes) {
    std::string path = TempPath("bytes.bin");
    WriteFileBytes(path, bytes);
    return fopen(path.c_str(), "rb");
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

} // namespace
