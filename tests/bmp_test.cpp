#include "loaders/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/bmppcx_fixtures.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"
#include "viewer/picture_palette.h"

namespace {

// Colour-table entry i of the hand-built files: every entry distinct.
Rgb TableColour(int i) {
    return {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i)};
}

struct BmpFixture {
    int32_t width = 4;
    int32_t height = 2;
    int bits = 8;
    int32_t compression = 0;
    int planes = 1;
    int32_t infoSize = 40;
    int32_t clrUsed = 0;
    int tableEntries = -1; // -1: the full 2^bits
    int64_t offBits = -1;  // -1: right after the table
    std::vector<uint8_t> data;
};

// A BMP file with a 40-byte (or longer) info header, built byte by byte.
std::vector<uint8_t> BmpFile(const BmpFixture &s) {
    int entries = s.tableEntries >= 0 ? s.tableEntries : (s.bits <= 8 ? 1 << s.bits : 0);
    int64_t headerBytes = 14 + std::max(s.infoSize, 40);
    int64_t offBits = s.offBits >= 0 ? s.offBits : headerBytes + 4 * entries;
    std::vector<uint8_t> f = {'B', 'M'};
    PutLE32(f, static_cast<uint32_t>(offBits + s.data.size()));
    PutLE32(f, 0);
    PutLE32(f, static_cast<uint32_t>(offBits));
    PutLE32(f, static_cast<uint32_t>(s.infoSize));
    PutLE32(f, static_cast<uint32_t>(s.width));
    PutLE32(f, static_cast<uint32_t>(s.height));
    PutLE16(f, static_cast<uint32_t>(s.planes));
    PutLE16(f, static_cast<uint32_t>(s.bits));
    PutLE32(f, static_cast<uint32_t>(s.compression));
    PutLE32(f, static_cast<uint32_t>(s.data.size()));
    PutLE32(f, 2835);
    PutLE32(f, 2835);
    PutLE32(f, static_cast<uint32_t>(s.clrUsed));
    PutLE32(f, 0);
    f.resize(static_cast<size_t>(headerBytes), 0xEE); // surplus of a longer info header
    for (int i = 0; i < entries; ++i) {
        Rgb c = TableColour(i);
        f.insert(f.end(), {c.b, c.g, c.r, 0xAA});
    }
    f.insert(f.end(), s.data.begin(), s.data.end());
    return f;
}

std::vector<uint8_t> PixelsOf(const PicInfo &info) {
    size_t bytes = static_cast<size_t>(info.width) * static_cast<size_t>(info.height) *
                   (info.pixelKind == Pixels24 ? 3 : 1);
    return std::vector<uint8_t>(info.pixels.get(), info.pixels.get() + bytes);
}

// ---------------------------------------------------------------------------
// Files written by independent encoders, checked against the source picture
// and against ImageMagick's decoding of the same file, through the maps.

TEST(LoadBmp, MatchesIndependentEncoders) {
    REQUIRE_OR_SKIP(HaveTool("convert") && HaveTool("ppmtobmp"), "needs ImageMagick and netpbm");
    const std::vector<Rgb> many = ManyColours();
    struct Case {
        const char *command; // {in} and {out} are replaced
        int width, height;
        const std::vector<Rgb> *colours;
        int (*pick)(int, int);
        const char *infoLong; // expected, without the byte count
    } cases[] = {
        {"convert {in} -compress none -type palette BMP3:{out}", 37, 23, &SixColours, Diagonal,
         "BMP, 4 bits per pixel."},
        {"convert {in} -compress none -type palette BMP3:{out}", 37, 23, &many, Spread,
         "BMP, 8 bits per pixel."},
        {"convert {in} -compress RLE -type palette BMP3:{out}", 37, 23, &SixColours, Diagonal,
         "BMP, 8 bits per pixel, RLE8 compressed."},
        {"convert {in} -compress RLE -type palette BMP3:{out}", 37, 23, &many, Spread,
         "BMP, 8 bits per pixel, RLE8 compressed."},
        {"convert {in} -monochrome BMP3:{out}", 37, 23, &TwoColours, Checker,
         "BMP, 1 bit per pixel."},
        {"convert {in} -type truecolor BMP3:{out}", 37, 23, &many, Spread,
         "BMP, 24 bits per pixel."},
        {"ppmtobmp -bpp 1 {in} >{out} 2>/dev/null", 1, 3, &TwoColours, Checker,
         "BMP, 1 bit per pixel."},
        {"ppmtobmp -bpp 4 {in} >{out} 2>/dev/null", 37, 23, &SixColours, Diagonal,
         "BMP, 4 bits per pixel."},
        {"ppmtobmp -bpp 8 {in} >{out} 2>/dev/null", 37, 23, &many, Spread,
         "BMP, 8 bits per pixel."},
        {"ppmtobmp -bpp 24 {in} >{out} 2>/dev/null", 1, 3, &SixColours, Diagonal,
         "BMP, 24 bits per pixel."},
        {"ppmtobmp -bpp 24 {in} >{out} 2>/dev/null", 37, 23, &many, Spread,
         "BMP, 24 bits per pixel."},
    };
    for (const Case &c : cases) {
        std::string in = WriteSourcePpm(c.width, c.height, *c.colours, c.pick);
        std::string out = TempPath("encoded.bmp");
        std::string command = c.command;
        command.replace(command.find("{in}"), 4, in);
        command.replace(command.find("{out}"), 5, out);
        SCOPED_TRACE(command);
        ASSERT_EQ(RunCommand(command), 0);

        HeldPicture p;
        ASSERT_EQ(LoadBMP(out.c_str(), &p.info, &p.status), 1);
        ASSERT_NE(p.info.pixels, nullptr);
        EXPECT_EQ(p.info.fileFormat, FileFormatBmp);
        EXPECT_EQ(p.info.colourKind, ColourFull);
        EXPECT_EQ(p.info.comment, nullptr);
        std::string expectedLong =
            std::string(c.infoLong) + "  (" + std::to_string(ReadFileBytes(out).size()) + " bytes)";
        EXPECT_STREQ(p.info.infoLong, expectedLong.c_str());
        std::string expectedShort =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " BMP.";
        EXPECT_STREQ(p.info.infoShort, expectedShort.c_str());

        RgbImage mine = PictureAsRgb(p.info);
        RgbImage oracle;
        ASSERT_TRUE(DecodeWithImageMagick(out, &oracle));
        EXPECT_EQ(CountDifferentPixels(mine, oracle), 0);
        EXPECT_EQ(CountDifferentPixels(mine, SourceImage(in)), 0);
        // The display palette the viewer makes of the maps.
        uint8_t palette[768];
        PaletteFromMaps(p.info.mapRed, p.info.mapGreen, p.info.mapBlue, palette);
        const int tableEntries = p.info.pixelKind == Pixels8 ? 1 << ReadFileBytes(out)[28] : 0;
        for (int i = 0; i < tableEntries; ++i) {
            EXPECT_EQ(palette[3 * i], p.info.mapRed[i] >> 2);
            EXPECT_EQ(palette[3 * i + 2], p.info.mapBlue[i] >> 2);
        }
    }
}

// ---------------------------------------------------------------------------
// Failures: one table of small files.

TEST(LoadBmp, RefusesUnusableFiles) {
    auto with = [](void (*change)(BmpFixture &)) {
        BmpFixture s;
        s.data.assign(64, 1);
        change(s);
        return BmpFile(s);
    };
    std::vector<uint8_t> notBm = with([](BmpFixture &) {});
    notBm[1] = 'A';
    std::vector<uint8_t> shortHeader = with([](BmpFixture &) {});
    shortHeader.resize(30); // ends inside biCompression
    // A 12-byte core header read as a 40-byte one: the colour table's first
    // bytes land in biPlanes and biBitCount.
    std::vector<uint8_t> coreHeader = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 3, 0, 0};
    PutLE32(coreHeader, 12);
    PutLE16(coreHeader, 4);
    PutLE16(coreHeader, 2);
    PutLE16(coreHeader, 1);
    PutLE16(coreHeader, 8);
    for (int i = 0; i < 256; ++i)
        coreHeader.insert(coreHeader.end(), {0, 0, 0});
    coreHeader.resize(coreHeader.size() + 8, 1);

    constexpr LoadError Kind = LoadError::KindNotRead;
    constexpr LoadError Damaged = LoadError::Damaged;
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        int result;
        LoadError cause;
        const char *detail;
    } cases[] = {
        {"not BM", notBm, 0, LoadError::NotAPicture, ""},
        {"header cut short", shortHeader, 0, Damaged, "file ends in the header"},
        {"core header", coreHeader, 0, Kind, "OS/2 bitmap"},
        {"two planes", with([](BmpFixture &s) { s.planes = 2; }), 0, Damaged,
         "plane count other than 1"},
        {"2 bits", with([](BmpFixture &s) { s.bits = 2; }), 0, Damaged,
         "bit count other than 1, 4, 8 or 24"},
        {"16 bits", with([](BmpFixture &s) { s.bits = 16; }), 0, Kind, "16-bit BMP"},
        {"32 bits", with([](BmpFixture &s) { s.bits = 32; }), 0, Kind, "32-bit BMP"},
        {"32 bits with bit fields", with([](BmpFixture &s) { s.bits = 32, s.compression = 3; }), 0,
         Kind, "32-bit BMP"},
        {"compression 3", with([](BmpFixture &s) { s.compression = 3; }), 0, Damaged,
         "unknown compression"},
        {"JPEG inside", with([](BmpFixture &s) { s.compression = 4; }), 0, Kind,
         "JPEG-compressed BMP"},
        {"PNG inside", with([](BmpFixture &s) { s.compression = 5; }), 0, Kind,
         "PNG-compressed BMP"},
        {"compression -1", with([](BmpFixture &s) { s.compression = -1; }), 0, Damaged,
         "unknown compression"},
        {"4 bits RLE8", with([](BmpFixture &s) { s.bits = 4, s.compression = 1; }), 0, Damaged,
         "compression that does not fit the bit count"},
        {"8 bits RLE4", with([](BmpFixture &s) { s.compression = 2; }), 0, Damaged,
         "compression that does not fit the bit count"},
        {"1 bit RLE8", with([](BmpFixture &s) { s.bits = 1, s.compression = 1; }), 0, Damaged,
         "compression that does not fit the bit count"},
        {"1 bit RLE4", with([](BmpFixture &s) { s.bits = 1, s.compression = 2; }), 0, Damaged,
         "compression that does not fit the bit count"},
        {"24 bits RLE8", with([](BmpFixture &s) { s.bits = 24, s.compression = 1; }), 0, Damaged,
         "compression that does not fit the bit count"},
        {"24 bits RLE4", with([](BmpFixture &s) { s.bits = 24, s.compression = 2; }), 0, Damaged,
         "compression that does not fit the bit count"},
        {"width 0", with([](BmpFixture &s) { s.width = 0; }), 0, Damaged, "empty picture"},
        {"negative width", with([](BmpFixture &s) { s.width = -4; }), 0, Damaged, "empty picture"},
        {"height 0", with([](BmpFixture &s) { s.height = 0; }), 0, Damaged, "empty picture"},
        {"top-down RLE8", with([](BmpFixture &s) { s.height = -2, s.compression = 1; }), 0, Kind,
         "top-down RLE BMP"},
        {"top-down RLE4", with([](BmpFixture &s) { s.bits = 4, s.height = -2, s.compression = 2; }),
         0, Kind, "top-down RLE BMP"},
        {"14-byte info header", with([](BmpFixture &s) { s.infoSize = 14; }), 0, Damaged,
         "info header of an unknown size"},
        {"8-byte info header", with([](BmpFixture &s) { s.infoSize = 8; }), 0, Damaged,
         "info header of an unknown size"},
        // The picture's size and the limit in force are said.
        {"height -2^31", with([](BmpFixture &s) { s.height = INT32_MIN; }), 0, LoadError::TooLarge,
         "4x2147483648 pixels need 8192 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"size past 32 bits", with([](BmpFixture &s) { s.width = 65536, s.height = 65536; }), 0,
         LoadError::TooLarge,
         "65536x65536 pixels need 4096 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"24-bit size past 32 bits",
         with([](BmpFixture &s) { s.bits = 24, s.width = 30000, s.height = 30000; }), 0,
         LoadError::TooLarge,
         "30000x30000 pixels need 2575 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"above the size cap", with([](BmpFixture &s) { s.width = 40000, s.height = 40000; }), 0,
         LoadError::TooLarge,
         "40000x40000 pixels need 1526 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture p;
        EXPECT_EQ(LoadBMP(TempFileOf(c.file, "fixture.bmp").c_str(), &p.info, &p.status), c.result);
        EXPECT_EQ(p.info.pixels, nullptr);
        EXPECT_EQ(p.status.error, c.cause);
        EXPECT_STREQ(p.status.detail, c.detail);
    }
    HeldPicture missing;
    EXPECT_EQ(LoadBMP(TempPath("absent.bmp").c_str(), &missing.info, &missing.status), -1);
    EXPECT_EQ(missing.info.pixels, nullptr);
    EXPECT_EQ(missing.status.error, LoadError::NoSuchFile);
}

// ---------------------------------------------------------------------------
// Where the table and the pixels are: the table follows the info header and
// has biClrUsed entries when that is fewer than 2^bits; the pixels start at
// bfOffBits when that lies past the table and inside the file.

TEST(LoadBmp, SkipsLongInfoHeaderAndOffBitsPastTheFile) {
    BmpFixture s;
    s.width = 3;
    s.height = 2;
    s.infoSize = 52;
    s.offBits = 9999;
    s.data = {1, 2, 3, 0, 4, 5, 6, 0};
    HeldPicture p;
    ASSERT_EQ(LoadBMP(TempFileOf(BmpFile(s), "fixture.bmp").c_str(), &p.info, &p.status), 1);
    EXPECT_EQ(PixelsOf(p.info), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
    uint8_t palette[768];
    PaletteFromMaps(p.info.mapRed, p.info.mapGreen, p.info.mapBlue, palette);
    for (int i : {0, 6, 255}) {
        Rgb c = TableColour(i);
        EXPECT_EQ(p.info.mapRed[i], c.r);
        EXPECT_EQ(p.info.mapGreen[i], c.g);
        EXPECT_EQ(p.info.mapBlue[i], c.b);
        EXPECT_EQ(palette[3 * i + 1], c.g >> 2);
    }
}

TEST(LoadBmp, FindsTheTableAndThePixelsWhereTheHeaderSays) {
    // 4 pixels of one row: indices 1, 2, 3, 4 at 8 bits, 0x12 0x34 at 4 bits.
    const std::vector<uint8_t> eight = {1, 2, 3, 4};
    const std::vector<uint8_t> four = {0x12, 0x34, 0, 0};
    const std::vector<uint8_t> gap = {9, 9, 9, 9, 9, 9, 9, 9};
    auto after = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char *name;
        BmpFixture fixture;
        int entriesRead; // table entries expected in the maps
    } cases[] = {
        // As Pillow writes a picture of few colours: a table of biClrUsed
        // entries, the data right after it.
        {"8 bits, 40 entries", {4, 1, 8, 0, 1, 40, 40, 40, -1, eight}, 40},
        {"4 bits, 5 entries", {4, 1, 4, 0, 1, 40, 5, 5, -1, four}, 5},
        {"8 bits, 5 entries, long info header", {4, 1, 8, 0, 1, 56, 5, 5, -1, eight}, 5},
        // bfOffBits past the table: a gap before the pixels.
        {"8 bits, full table, gap",
         {4, 1, 8, 0, 1, 40, 0, 256, 14 + 40 + 1024 + 8, after(gap, eight)},
         256},
        {"4 bits, 3 entries, gap",
         {4, 1, 4, 0, 1, 40, 3, 3, 14 + 40 + 12 + 8, after(gap, four)},
         3},
        // bfOffBits inside the table or the header: right after the table.
        {"offBits inside the table", {4, 1, 8, 0, 1, 40, 6, 6, 60, eight}, 6},
        {"offBits 0", {4, 1, 4, 0, 1, 40, 0, 16, 0, four}, 16},
        // biClrUsed of 2^bits or more: a full table.
        {"biClrUsed 16 at 4 bits", {4, 1, 4, 0, 1, 40, 16, 16, -1, four}, 16},
        {"biClrUsed 300 at 8 bits", {4, 1, 8, 0, 1, 40, 300, 256, -1, eight}, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture p;
        // Colour maps start out marked, to show which entries the table set.
        memset(p.info.mapGreen, 0x5A, sizeof p.info.mapGreen);
        ASSERT_EQ(
            LoadBMP(TempFileOf(BmpFile(c.fixture), "fixture.bmp").c_str(), &p.info, &p.status), 1);
        EXPECT_EQ(PixelsOf(p.info), (std::vector<uint8_t>{1, 2, 3, 4}));
        for (int i = 0; i < 256; ++i) {
            SCOPED_TRACE(i);
            if (i < c.entriesRead) {
                EXPECT_EQ(p.info.mapRed[i], TableColour(i).r);
                EXPECT_EQ(p.info.mapGreen[i], TableColour(i).g);
                EXPECT_EQ(p.info.mapBlue[i], TableColour(i).b);
            } else {
                EXPECT_EQ(p.info.mapGreen[i], 0x5A);
            }
        }
    }
}

// A 24-bit file may carry a colour table (biClrUsed entries): its pixels
// come after it.
TEST(LoadBmp, TrueColourPixelsFollowTheirColourTable) {
    for (int64_t offBits : {int64_t{-1}, int64_t{0}}) {
        SCOPED_TRACE(offBits);
        BmpFixture s;
        s.width = 1;
        s.height = 2;
        s.bits = 24;
        s.clrUsed = 3;
        s.tableEntries = 3;
        s.offBits = offBits;
        s.data = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
        HeldPicture p;
        ASSERT_EQ(LoadBMP(TempFileOf(BmpFile(s), "fixture.bmp").c_str(), &p.info, &p.status), 1);
        EXPECT_EQ(PixelsOf(p.info), (std::vector<uint8_t>{0x60, 0x50, 0x40, 0x30, 0x20, 0x10}));
    }
}

// A negative height: rows stored top row first, at every bit count, equal
// to the same picture stored bottom row first.
TEST(LoadBmp, DecodesTopDownRows) {
    struct Case {
        int bits, width;
        std::vector<uint8_t> top, bottom; // the two stored rows, padded
        std::vector<uint8_t> expected;    // picture, top row first
    } cases[] = {
        {1, 10, {0xA5, 0xC0, 0, 0}, {0x0F, 0x40, 0, 0}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1,
                                                         0, 0, 0, 0, 1, 1, 1, 1, 0, 1}},
        {4, 3, {0x12, 0x30, 0, 0}, {0xAB, 0xC0, 0, 0}, {1, 2, 3, 10, 11, 12}},
        {8, 3, {1, 2, 3, 0}, {4, 5, 6, 0}, {1, 2, 3, 4, 5, 6}},
        {24, 1, {0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        BmpFixture topDown;
        topDown.bits = c.bits;
        topDown.width = c.width;
        topDown.height = -2;
        topDown.data = c.top;
        topDown.data.insert(topDown.data.end(), c.bottom.begin(), c.bottom.end());
        BmpFixture bottomUp = topDown;
        bottomUp.height = 2;
        bottomUp.data = c.bottom;
        bottomUp.data.insert(bottomUp.data.end(), c.top.begin(), c.top.end());
        for (const BmpFixture &f : {topDown, bottomUp}) {
            HeldPicture p;
            ASSERT_EQ(LoadBMP(TempFileOf(BmpFile(f), "fixture.bmp").c_str(), &p.info, &p.status),
                      1);
            EXPECT_EQ(p.info.height, 2);
            EXPECT_EQ(PixelsOf(p.info), c.expected) << "height " << f.height;
            EXPECT_STREQ(p.info.infoShort, (std::to_string(c.width) + "x2 BMP.").c_str());
        }
    }
}

// A truncated uncompressed file is delivered; the missing bytes of the row
// being decoded read as all ones, so its pixels without data take index 1,
// 15 or 255, or white; rows the file never reaches stay 0.
TEST(LoadBmp, TruncatedUncompressedDataReadsAsAllOnes) {
    const uint8_t W = 0xFF;
    struct Case {
        int bits, width, height;
        std::vector<uint8_t> data;
        std::vector<uint8_t> expected; // rows top first
    } cases[] = {
        {1, 5, 2, {0xA8, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 0, 1, 0, 1}},
        {1, 5, 2, {0xA8, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 1, 0, 1}},
        {4, 5, 2, {0x12, 0x34, 0x50, 0, 0x67}, {6, 7, 15, 15, 15, 1, 2, 3, 4, 5}},
        {8, 5, 3, {1, 2, 3, 4, 5, 0, 0, 0, 6, 7}, {0, 0, 0, 0, 0, 6, 7, W, W, W, 1, 2, 3, 4, 5}},
        {24,
         2,
         2,
         {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0, 0x70, 0x80, 0x90, 0xA0},
         {0x90, 0x80, 0x70, W, W, 0xA0, 0x30, 0x20, 0x10, 0x60, 0x50, 0x40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.data.size() << " bytes");
        BmpFixture s;
        s.bits = c.bits;
        s.width = c.width;
        s.height = c.height;
        s.data = c.data;
        HeldPicture p;
        ASSERT_EQ(LoadBMP(TempFileOf(BmpFile(s), "fixture.bmp").c_str(), &p.info, &p.status), 1);
        EXPECT_EQ(p.info.pixelKind, c.bits == 24 ? Pixels24 : Pixels8);
        EXPECT_EQ(PixelsOf(p.info), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Run-length data, including runs, absolute blocks and deltas that leave the
// picture: the pixels beyond a row's end or above the top row are dropped.

TEST(LoadBmp, DecodesRunLengthFixtures) {
    struct Case {
        const char *name;
        int bits, width, height;
        std::vector<uint8_t> data;
        std::vector<uint8_t> expected; // rows top first
        int shortData;                 // the decoder's own result
    } cases[] = {
        {"rle8-run-then-end", 8, 4, 2, {3, 7, 0, 1}, {0, 0, 0, 0, 7, 7, 7, 0}, 0},
        {"rle8-absolute-odd", 8, 4, 2, {0, 3, 1, 2, 3, 0, 1, 5, 0, 1}, {0, 0, 0, 0, 1, 2, 3, 5}, 0},
        {"rle8-end-of-line", 8, 4, 2, {2, 1, 0, 0, 2, 2, 0, 1}, {2, 2, 0, 0, 1, 1, 0, 0}, 0},
        {"rle8-delta",
         8,
         8,
         2,
         {1, 9, 0, 2, 5, 1, 2, 4, 0, 1},
         {0, 0, 0, 0, 0, 0, 4, 4, 9, 0, 0, 0, 0, 0, 0, 0},
         0},
        // Rows written with their padding as pixels: the row below is kept.
        {"rle8-run-past-row", 8, 3, 2, {4, 1, 0, 0, 4, 2, 0, 1}, {2, 2, 2, 1, 1, 1}, 0},
        {"rle8-run-past-picture", 8, 4, 2, {0xFF, 5, 0, 1}, {0, 0, 0, 0, 5, 5, 5, 5}, 0},
        {"rle8-absolute-past-picture",
         8,
         4,
         2,
         {0, 2, 2, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1},
         {0, 0, 0, 0, 0, 0, 1, 2},
         0},
        {"rle8-delta-past-row", 8, 4, 2, {0, 2, 0xFF, 0, 3, 6, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"rle8-delta-past-top", 8, 4, 2, {0, 2, 0, 5, 3, 9, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"rle8-truncated-run", 8, 4, 2, {2, 3}, {0, 0, 0, 0, 3, 3, 0, 0}, 1},
        {"rle8-truncated-escape", 8, 4, 2, {2, 3, 0}, {0, 0, 0, 0, 3, 3, 0, 0}, 1},
        {"rle8-truncated-delta", 8, 4, 2, {2, 3, 0, 2, 1}, {0, 0, 0, 0, 3, 3, 0, 0}, 1},
        {"rle4-run", 4, 8, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1, 0, 0, 0}, 0},
        {"rle4-absolute-3",
         4,
         8,
         1,
         {0, 3, 0x12, 0x30, 2, 0x44, 0, 1},
         {1, 2, 3, 4, 4, 0, 0, 0},
         0},
        {"rle4-absolute-5",
         4,
         8,
         1,
         {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x66, 0, 1},
         {1, 2, 3, 4, 5, 6, 0, 0},
         0},
        {"rle4-absolute-6",
         4,
         8,
         1,
         {0, 6, 0x12, 0x34, 0x56, 0, 1, 0x70, 0, 1},
         {1, 2, 3, 4, 5, 6, 7, 0},
         0},
        {"rle4-run-past-row", 4, 2, 2, {0, 0, 3, 0xAB, 0, 1}, {10, 11, 0, 0}, 0},
        {"rle4-delta-past-picture",
         4,
         8,
         1,
         {0, 2, 16, 0, 3, 0x11, 0, 1},
         {0, 0, 0, 0, 0, 0, 0, 0},
         0},
        {"rle4-truncated-absolute", 4, 4, 1, {0, 4, 0x12}, {1, 2, 15, 15}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BmpFixture s;
        s.bits = c.bits;
        s.compression = c.bits == 8 ? 1 : 2;
        s.width = c.width;
        s.height = c.height;
        s.data = c.data;
        HeldPicture p;
        std::string path = TempFileOf(BmpFile(s), "fixture.bmp");
        ASSERT_EQ(LoadBMP(path.c_str(), &p.info, &p.status), 1);
        EXPECT_EQ(PixelsOf(p.info), c.expected);
        EXPECT_STREQ(p.info.infoLong,
                     (std::string("BMP, ") + std::to_string(c.bits) + " bits per pixel, RLE" +
                      std::to_string(c.bits) + " compressed.  (" +
                      std::to_string(ReadFileBytes(path).size()) + " bytes)")
                         .c_str());

        // The decoder alone, on the pixel data only.
        FILE *data = fopen(TempFileOf(c.data, "data.bin").c_str(), "rb");
        ASSERT_NE(data, nullptr);
        std::vector<uint8_t> out(static_cast<size_t>(c.width * c.height));
        const BmpRows rows{data, out.data(), c.width, c.height, c.bits == 8 ? 1 : 2};
        int shortData = c.bits == 8 ? DecodeBMP8(rows) : DecodeBMP4(rows);
        fclose(data);
        EXPECT_EQ(shortData != 0, c.shortData != 0);
        EXPECT_EQ(out, c.expected);
    }
}

// ---------------------------------------------------------------------------
// Every BMP of the shared corpus: no crash or leak (sanitizer builds), and
// where ImageMagick decodes a file the loader accepts, the same pixels.

// Files on which the loader and ImageMagick are known to differ, and why.
// Checked against an independent model of the run-length rules and, for the
// OS/2 2.x headers, against the reference pictures that come with the suite.
// ImageMagick carries what a run, block or delta puts past a row's end on
// into the rows above; the loader drops it.
const struct {
    const char *suffix;
    const char *reason;
} KnownDisagreements[] = {
    {"/b/badrle.bmp", "runs past the row end"},
    {"/b/badrlebis.bmp", "deltas and blocks far past the row end"},
    {"/b/badrleter.bmp", "deltas and blocks far past the row end"},
    {"/b/badrle4.bmp", "runs past the row end"},
    {"/b/badrle4bis.bmp", "deltas and blocks far past the row end"},
    {"/b/badrle4ter.bmp", "deltas and blocks far past the row end"},
    {"/q/pal8os2v2.bmp", "ImageMagick misreads the 64-byte OS/2 2.x info header"},
    {"/q/pal8os2v2-sz.bmp", "ImageMagick misreads the 64-byte OS/2 2.x info header"},
};

bool KnownToDisagree(const std::string &file) {
    for (const auto &known : KnownDisagreements) {
        size_t n = strlen(known.suffix);
        if (file.size() >= n && file.compare(file.size() - n, n, known.suffix) == 0) return true;
    }
    return false;
}

// The same picture as the suite's pal8.bmp (a table of 252 entries) in other
// layouts, which must come out as that file does: the second OS/2 header,
// 64 bytes long and cut to 16 or 40 bytes; a table longer than the bit count
// allows; bfOffBits pointing into the table; the last byte missing.
// netpbm shows pal8.bmp as the loader does.
TEST(LoadBmp, CorpusLayoutsOfOnePictureAgree) {
    std::string reference = CorpusPath("bmp/bmp/g/pal8.bmp");
    REQUIRE_OR_SKIP(!reference.empty(), "corpus absent");
    HeldPicture expected;
    ASSERT_EQ(LoadBMP(reference.c_str(), &expected.info, &expected.status), 1);
    const RgbImage picture = PictureAsRgb(expected.info);
    if (HaveOracle("bmptopnm")) {
        RgbImage netpbm;
        ASSERT_EQ(DecodeWithTool("bmptopnm {}", reference, &netpbm), 0);
        EXPECT_EQ(CountDifferentPixels(picture, netpbm), 0);
    }
    for (const char *name : {"bmp/bmp/q/pal8os2v2.bmp", "bmp/bmp/q/pal8os2v2-16.bmp",
                             "_external/bmpsuite-2.8/q/pal8os2v2-40sz.bmp",
                             "bmp/bmp/q/pal8oversizepal.bmp", "bmp/derived/pal8_offset54.bmp"}) {
        SCOPED_TRACE(name);
        std::string path = CorpusPath(name);
        if (path.empty()) continue;
        HeldPicture p;
        ASSERT_EQ(LoadBMP(path.c_str(), &p.info, &p.status), 1);
        EXPECT_EQ(CountDifferentPixels(PictureAsRgb(p.info), picture), 0);
    }
    // Cut by one byte, the last row's padding: the whole picture.
    HeldPicture cut;
    ASSERT_EQ(LoadBMP(CorpusPath("bmp/mmap_error.bmp").c_str(), &cut.info, &cut.status), 1);
    EXPECT_EQ(CountDifferentPixels(PictureAsRgb(cut.info), picture), 0);
}

TEST(LoadBmp, CorpusFilesLoadSafelyAndAgreeWithImageMagick) {
    std::vector<std::string> files = CorpusFiles("bmp", {".bmp"});
    std::vector<std::string> external = CorpusFiles("_external/bmpsuite-2.8", {".bmp"});
    files.insert(files.end(), external.begin(), external.end());
    REQUIRE_OR_SKIP(!files.empty(), "corpus absent");
    const bool oracle = HaveTool("convert");
    int compared = 0;
    std::vector<std::string> disagreements;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        HeldPicture p;
        int result = LoadBMP(file.c_str(), &p.info, &p.status);
        EXPECT_TRUE(result == 0 || result == 1) << result;
        EXPECT_EQ(p.info.pixels != nullptr, result == 1);
        EXPECT_EQ(p.status.error == LoadError::None, result == 1) << p.status.detail;
        if (result != 1 || !oracle) continue;

        RgbImage theirs;
        if (!DecodeWithImageMagick(file, &theirs)) continue;
        long differing = CountDifferentPixels(PictureAsRgb(p.info), theirs);
        ++compared;
        if (differing != 0 && !KnownToDisagree(file))
            disagreements.push_back(file + ": " + std::to_string(differing) + " pixels");
    }
    // The loads above are checked without ImageMagick; the comparison needs it.
    REQUIRE_OR_SKIP(oracle, "ImageMagick is not installed: no file compared");
    EXPECT_GT(compared, 0) << "compared no file";
    std::string list;
    for (const std::string &d : disagreements)
        list += d + "\n";
    EXPECT_TRUE(disagreements.empty()) << list;
}

} // namespace
