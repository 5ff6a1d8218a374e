#include "loaders/pbm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pbmjpeg_fixtures.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/resident_memory.h"
#include "tests/support/test_files.h"

namespace {

// Loads the given file contents into a zeroed record.
int LoadBytes(const std::vector<uint8_t> &bytes, PicInfo *info, LoadStatus *status = nullptr) {
    const std::string path = TempFileOf(bytes, "picture.pnm");
    *info = PicInfo{};
    return LoadPBM(path.c_str(), info, status);
}

std::vector<uint8_t> PixelsOf(const PicInfo &info) {
    size_t count = static_cast<size_t>(info.width) * static_cast<size_t>(info.height) *
                   (info.pixelKind == Pixels24 ? 3 : 1);
    return std::vector<uint8_t>(info.pixels.get(), info.pixels.get() + count);
}

// Pictures written by netpbm, raw and converted to plain (ascii) form, against
// netpbm's raw samples (scaled to 0..255 as the format defines) or, for
// bitmaps, against ImageMagick's decoding.
TEST(LoadPBM, MatchesNetpbmPictures) {
    for (const char *tool :
         {"ppmpat", "ppmtopgm", "pnmtoplainpnm", "pamdepth", "pamditherbw", "convert"}) {
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " missing");
    }
    const std::string camo = "ppmpat -camo -randomseed=3 45 17";
    struct Case {
        std::string command;
        char magic; // of the raw file
        int32_t pixelKind, colourKind;
        const char *name;
    } cases[] = {
        {camo + " | ppmtopgm | pamditherbw -threshold | pamtopnm", '4', Pixels8, ColourBW, "PBM"},
        {camo + " | ppmtopgm", '5', Pixels8, ColourGrey, "PGM"},
        {camo + " | ppmtopgm | pamdepth 15", '5', Pixels8, ColourGrey, "PGM"},
        {camo, '6', Pixels24, ColourFull, "PPM"},
        {camo + " | pamdepth 127", '6', Pixels24, ColourFull, "PPM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        std::string raw = MakeFile(c.command, "raw.pnm");
        ASSERT_FALSE(raw.empty());
        std::vector<uint8_t> rawBytes = ReadFileBytes(raw);
        ASSERT_EQ(rawBytes[1], c.magic);
        RgbImage expected;
        ASSERT_TRUE(c.magic == '4' ? DecodeWithImageMagick(raw, &expected)
                                   : ParseNetpbm(rawBytes, &expected));
        std::string plain = MakeFile("pnmtoplainpnm " + Quoted(raw), "plain.pnm");
        ASSERT_FALSE(plain.empty());

        for (const std::string &path : {raw, plain}) {
            bool isRaw = path == raw;
            PicInfo info{};
            ASSERT_EQ(LoadPBM(path.c_str(), &info, nullptr), 1) << path;
            RgbImage got = PictureAsRgb(info);
            EXPECT_EQ(got.width, 45);
            EXPECT_EQ(got.height, 17);
            EXPECT_TRUE(got.rgb == expected.rgb) << (isRaw ? "raw" : "plain");
            EXPECT_EQ(info.pixelKind, c.pixelKind);
            EXPECT_EQ(info.colourKind, c.colourKind);
            EXPECT_EQ(info.fileFormat, isRaw ? FileFormatPbmRaw : FileFormatPbmAscii);
            EXPECT_EQ(std::string(info.infoShort), "45x17 " + std::string(c.name) + ".");
            EXPECT_EQ(std::string(info.infoLong),
                      std::string(c.name) + ", " + (isRaw ? "raw" : "ascii") + " format.  (" +
                          std::to_string(std::filesystem::file_size(path)) + " bytes)");
            EXPECT_EQ(info.comment, nullptr);
            if (c.command.ends_with("pamdepth 15")) {
                // Pixel values stay the samples; the maps carry the ramp.
                for (uint8_t v : PixelsOf(info))
                    EXPECT_LE(v, 15);
                for (int i = 0; i <= 15; ++i)
                    EXPECT_EQ(info.mapGreen[i], 17 * i);
            }
            ReleasePicture(&info);
        }
    }
}

// Raw files with samples of two bytes, against netpbm's own scaling to
// 8 bits (pamdepth 255).
TEST(LoadPBM, WideRawSamplesMatchNetpbm) {
    for (const char *tool : {"ppmpat", "ppmtopgm", "pamdepth"}) {
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " missing");
    }
    const std::string camo = "ppmpat -camo -randomseed=5 41 13";
    for (const std::string &command :
         {camo + " | pamdepth 65535", camo + " | ppmtopgm | pamdepth 65535",
          camo + " | pamdepth 1000", camo + " | ppmtopgm | pamdepth 300"}) {
        SCOPED_TRACE(command);
        std::string raw = MakeFile(command, "wide.pnm");
        ASSERT_FALSE(raw.empty());
        RgbImage expected;
        ASSERT_TRUE(DecodeWithCommand("pamdepth 255 " + Quoted(raw), &expected));
        PicInfo info;
        ASSERT_EQ(LoadPBM(raw.c_str(), &info, nullptr), 1);
        RgbImage got = PictureAsRgb(info);
        EXPECT_EQ(got.width, 41);
        EXPECT_EQ(got.height, 13);
        EXPECT_TRUE(got.rgb == expected.rgb);
        ReleasePicture(&info);
    }
}

TEST(LoadPBM, CollectsCommentsByTheHeaderAndDataRules) {
    struct Case {
        std::string file;
        std::string comment;
        std::vector<uint8_t> pixels;
    } cases[] = {
        // The first blank of a header comment line goes, wherever it stands.
        {"P2\n# a b  c\n#x y z\n3,1,\n#  two\n255\n0 128 255\n",
         "a b  c\nxy z\n two\n",
         {0, 128, 255}},
        // Comments between pixel numbers, and one ended by the end of the file.
        {"P2 3 1 255\n7 #in data\n8\t# last", "indata\nlast\n", {7, 8, 0}},
        // Bitmap data comments keep all their blanks.
        {"P1\n3 1\n1 # x  y\n0 1\n", " x  y\n", {1, 0, 1}},
        {"P1 3 1\n#p\n101", "p\n", {1, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PicInfo info;
        ASSERT_EQ(LoadBytes(BytesOf(c.file), &info), 1);
        ASSERT_NE(info.comment, nullptr);
        EXPECT_EQ(std::string(info.comment.get()), c.comment);
        EXPECT_EQ(PixelsOf(info), c.pixels);
        ReleasePicture(&info);
    }

    // A comment line keeps its first 250 stored characters.
    std::string longLine(300, 'q');
    longLine[10] = ' ';
    PicInfo info;
    ASSERT_EQ(LoadBytes(BytesOf("P5\n#" + longLine + "\n1 1 255\n\x05"), &info), 1);
    ASSERT_NE(info.comment, nullptr);
    EXPECT_EQ(std::string(info.comment.get()), std::string(250, 'q') + "\n");
    EXPECT_EQ(info.pixels[0], 5);
    ReleasePicture(&info);

    // Many comment lines are all kept, in file order.
    std::string many = "P5 1 1\n";
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        many += "#" + std::to_string(i) + "\n";
        expected += std::to_string(i) + "\n";
    }
    ASSERT_EQ(LoadBytes(BytesOf(many + "255\n\x09"), &info), 1);
    ASSERT_NE(info.comment, nullptr);
    EXPECT_EQ(std::string(info.comment.get()), expected);
    ReleasePicture(&info);
}

TEST(LoadPBM, ReducesLargeMaximaAndRescalesPixmaps) {
    struct Case {
        std::string file;
        std::vector<uint8_t> pixels;
    } cases[] = {
        // Ascii samples are shifted by the halvings that bring M to 255.
        {"P2 4 1 1023\n0 1023 512 4\n", {0, 255, 128, 1}},
        {"P3 1 1 65535\n65535 256 0\n", {255, 1, 0}},
        // Raw samples above 255 are two bytes, most significant first, scaled
        // with rounding; one above the maximum is full intensity.
        {std::string("P5 5 1 1023\n\x00\x00\x03\xFF\x02\x00\x00\x04\x04\x00", 22),
         {0, 255, 128, 1, 255}},
        {std::string("P6 1 1 65535\n\xFF\xFF\x80\x80\x00\x80", 19), {255, 128, 0}},
        // A maximum that halves below 255 does not rescale the scaled samples.
        {std::string("P6 1 1 300\n\x01\x2C\x00\x96\x00\x01", 17), {255, 128, 1}},
        // Pixmaps below 255 are rescaled; a sample above M is full intensity.
        {std::string("P6 2 1 127\n\x00\x7F\x40\xC8\x01\x7E", 17), {0, 255, 128, 255, 2, 252}},
        {"P3 2 1 127\n0 127 64 200 1 126\n", {0, 255, 128, 255, 2, 252}},
        {"P3 1 1 255\n0 127 200\n", {0, 127, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PicInfo info;
        ASSERT_EQ(LoadBytes(BytesOf(c.file), &info), 1);
        EXPECT_EQ(PixelsOf(info), c.pixels);
        if (info.pixelKind == Pixels8) {
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(info.mapBlue[i], i) << i;
        }
        ReleasePicture(&info);
    }
}

TEST(LoadPBM, RawBitmapRowsStartOnNewBytes) {
    PicInfo info;
    ASSERT_EQ(LoadBytes({'P', '4', ' ', '1', '0', ' ', '2', '\n', 0xFF, 0xC0, 0x80, 0x7F}, &info),
              1);
    EXPECT_EQ(PixelsOf(info), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
                                                    1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(info.mapRed[0], 255);
    EXPECT_EQ(info.mapRed[1], 0);
    ReleasePicture(&info);
}

// Files that end early are delivered, the missing pixels 0.
TEST(LoadPBM, DeliversShortFilesWithMissingPixelsZero) {
    struct Case {
        std::string file;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {std::string("P4 10 2\n\xFF\xC0\x80", 11), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
                                                    1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"P1 2 2\n1 1 1", {1, 1, 1, 0}},
        {"P2 2 2 255\n4 5 6", {4, 5, 6, 0}},
        {"P2 2 2 255\n4 5 6 7", {4, 5, 6, 7}}, // no line feed after the last digit
        {"P5 2 2 255\n\x04\x05\x06", {4, 5, 6, 0}},
        {"P6 2 1 255\n\x01\x02\x03\x04", {1, 2, 3, 4, 0, 0}},
        {"P3 2 1 127\n127 0 127", {255, 0, 255, 0, 0, 0}},
        {"P5 3 1 255\n", {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PicInfo info;
        ASSERT_EQ(LoadBytes(BytesOf(c.file), &info), 1);
        EXPECT_EQ(PixelsOf(info), c.pixels);
        ReleasePicture(&info);
    }
}

// A large header over a few bytes of data is delivered without reading or
// writing the whole picture (the buffer is zero-filled from the start): the
// 243 MB and 256 MB pictures add little to the peak resident memory.
TEST(LoadPBM, ShortFileWithLargeHeaderIsCheap) {
    for (const char *header :
         {"P1 16000 16000\n1", "P2 16000 16000 255\n9", "P4 16000 16000\n\x80",
          "P5 16000 16000 255\n\x09", "P3 9000 9000 127\n127", "P6 9000 9000 127\n\x7F"}) {
        SCOPED_TRACE(header);
        PicInfo info;
        int result = 0;
        const long growth = PeakGrowthKiB([&] { result = LoadBytes(BytesOf(header), &info); });
        if (growth < 0) GTEST_SKIP() << "peak resident memory cannot be measured here";
        ASSERT_EQ(result, 1);
        EXPECT_LT(growth, ResidentGrowthLimitKiB) << "KiB of peak resident memory";
        EXPECT_NE(info.pixels[0], 0);
        EXPECT_EQ(info.pixels[1], 0);
        ReleasePicture(&info);
    }
}

TEST(LoadPBM, RefusesBrokenFiles) {
    constexpr LoadError Unknown = LoadError::NotAPicture;
    constexpr LoadError Damaged = LoadError::Damaged;
    constexpr LoadError TooLarge = LoadError::TooLarge;
    const char *const header = "Garbage characters in header.";
    const char *const data = "Garbage characters in image data.";
    const char *const size = "Invalid picture size.";
    struct Case {
        std::string file;
        int32_t width, height; // as read from the header, kept after the failure
        LoadError cause;
        const char *detail;
    } cases[] = {
        {"", 0, 0, Unknown, "unknown format"},
        {"Q2 1 1 255\n0", 0, 0, Unknown, "unknown format"},
        {"P0 1 1\n0", 0, 0, Unknown, "unknown format"},
        {"P7\nWIDTH 1\n", 0, 0, LoadError::KindNotRead, "PAM (P7)"},
        {"P6", 0, 0, Damaged, header},                        // M missing (0)
        {"P5 2 2 0\n\0\0\0\0", 2, 2, Damaged, header},        // M of 0
        {"P2 -3 2 255\n1 2 3 4 5 6", 3, 2, Damaged, header},  // a minus sign is garbage
        {"P2 3 2 x255\n1 2 3 4 5 6", 3, 2, Damaged, header},  // garbage before M
        {"#c\nP2 1 1 1\n0", 0, 0, Unknown, "unknown format"}, // comment before the magic
        {"P1 0 5\n", 0, 5, Damaged, size},                    // empty pictures
        {"P5 4 0 255\n", 4, 0, Damaged, size},
        {"P4\n", 0, 0, Damaged, size},
        // Over 32 bits of bytes, over the 1 GiB limit, a side held at 2^31 - 1.
        {"P5 70000 70000 255\n", 70000, 70000, TooLarge,
         "70000x70000 pixels need 4674 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"P6 20000 20000 255\n", 20000, 20000, TooLarge,
         "20000x20000 pixels need 1145 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"P5 99999999999999 1 255\n", INT32_MAX, 1, TooLarge,
         "2147483647x1 pixels need 2048 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"P6 3 1 65536\n", 3, 1, Damaged, "Maximum sample value above 65535."},
        {"P2 2 1 255\n1 x 2\n", 2, 1, Damaged, data}, // garbage in data
        {"P3 1 1 255\n1 2 -3\n", 1, 1, Damaged, data},
        {"P1 2 1\n1 2\n", 2, 1, Damaged, data}, // a digit other than 0 or 1
        {"P1 2 1\n#note\n1 z 1\n", 2, 1, Damaged, data},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PicInfo info;
        LoadStatus status;
        EXPECT_EQ(LoadBytes(BytesOf(c.file), &info, &status), 0);
        EXPECT_EQ(info.pixels, nullptr);
        EXPECT_EQ(info.comment, nullptr);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(status.error, c.cause);
        EXPECT_STREQ(status.detail, c.detail);
    }

    // A header comment collected before a failure is released too.
    PicInfo info;
    EXPECT_EQ(LoadBytes(BytesOf("P3\n# kept until the end\n1 1 255\n1 2 -3\n"), &info), 0);
    EXPECT_EQ(info.comment, nullptr);
    EXPECT_EQ(LoadBytes(BytesOf("P5\n# header\n1 -1 255\n"), &info), 0);
    EXPECT_EQ(info.comment, nullptr);

    info = PicInfo{};
    LoadStatus status;
    EXPECT_EQ(LoadPBM(TempPath("absent.pgm").c_str(), &info, &status), 0);
    EXPECT_EQ(info.pixels, nullptr);
    EXPECT_EQ(status.error, LoadError::NoSuchFile);
}

TEST(ReadAsciiNumber, SkipsSeparatorsAndConsumesOneCharacterAfterTheNumber) {
    std::string path = TempFileOf(BytesOf(" 12,34\n#c\n\r 99999999999 7x5"), "numbers.txt");
    FILE *stream = fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    PicInfo info;
    PbmLoad load{stream, &info};
    EXPECT_EQ(ReadAsciiNumber(&load), 12);
    EXPECT_EQ(ReadAsciiNumber(&load), 34);
    EXPECT_EQ(ReadAsciiNumber(&load), INT32_MAX);
    EXPECT_EQ(ReadAsciiNumber(&load), 7);
    EXPECT_EQ(load.garbageSeen, false);
    EXPECT_EQ(ReadAsciiNumber(&load), 5); // the x went with the 7
    EXPECT_EQ(load.garbageSeen, false);
    EXPECT_EQ(ReadAsciiNumber(&load), 0);
    EXPECT_EQ(load.numbersRead, 4u) << "the last number ended at the end of the file";
    fclose(stream);
    ASSERT_NE(info.comment, nullptr);
    EXPECT_EQ(std::string(info.comment.get()), "c\n");
}

// Every file of the netpbm, JPEG and reference collections: no crash and, in a
// sanitizer build, no leak or stray access; 1 exactly when pixels are given.
// Valid 8-bit files must match ImageMagick.
TEST(LoadPBM, HandlesEveryCorpusFile) {
    const char *dirs[] = {"pnm", "jpeg", "_external/netpbm-test",
                          "_external/libjpeg-turbo-testimages"};
    const char *valid[] = {
        "hopper_8bit.pgm", "hopper_8bit_plain.pgm", "hopper_8bit.ppm", "hopper_8bit_plain.ppm",
        "hopper_1bit.pbm", "hopper_1bit_plain.pbm", "hopper.pnm",      "maze.pbm",
        "testgrid.pbm",    "testimg.ppm",           "testorig.ppm"};
    REQUIRE_OR_SKIP(!CorpusPath("pnm").empty(), "corpus absent");
    int files = 0, compared = 0;
    for (const char *dir : dirs) {
        for (const std::string &path : CorpusFiles(dir)) {
            SCOPED_TRACE(path);
            PicInfo info{};
            LoadStatus status;
            int result = LoadPBM(path.c_str(), &info, &status);
            ++files;
            EXPECT_EQ(result == 1, info.pixels != nullptr);
            EXPECT_EQ(result == 1, status.error == LoadError::None) << status.detail;
            if (result == 0) {
                EXPECT_EQ(info.comment, nullptr);
            }
            std::string name = std::filesystem::path(path).filename().string();
            if (std::find(std::begin(valid), std::end(valid), name) != std::end(valid) &&
                HaveOracle("convert")) {
                RgbImage expected;
                EXPECT_TRUE(DecodeWithImageMagick(path, &expected));
                EXPECT_EQ(result, 1);
                RgbImage got = PictureAsRgb(info);
                EXPECT_EQ(got.width, expected.width);
                EXPECT_EQ(got.height, expected.height);
                EXPECT_TRUE(got.rgb == expected.rgb);
                ++compared;
            }
            ReleasePicture(&info);
        }
    }
    EXPECT_GT(files, 20);
    REQUIRE_OR_SKIP(HaveTool("convert"), "ImageMagick is not installed: no file compared");
    EXPECT_EQ(compared, 11);
}

} // namespace
