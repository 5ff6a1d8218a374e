#include "loaders/targa.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/pattern_fixtures.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

// An 18-byte header: the first four bytes as given (uncompressed true colour
// without identification field or colour map by default), zeros up to the
// width, then width, height, bits per pixel and image descriptor.
std::vector<uint8_t> TargaHeader(int width, int height, int bits, int descriptor,
                                 std::vector<uint8_t> lead = {0, 0, 2, 0}) {
    std::vector<uint8_t> bytes = lead;
    bytes.resize(12, 0);
    PutLE16(bytes, width);
    PutLE16(bytes, height);
    bytes.push_back(static_cast<uint8_t>(bits));
    bytes.push_back(static_cast<uint8_t>(descriptor));
    return bytes;
}

// netpbm's reader is the reference: the ImageMagick build at hand writes and
// reads bottom-first Targa rows in the wrong order.
const std::string Tgatoppm = "tgatoppm {}";

// Files of every kind read, from two independent encoders: netpbm's writes
// the file name into the identification field; run-length packets; 32 bits
// with the fourth byte dropped; bottom and top row first.
TEST(LoadTarga, MatchesIndependentEncoders) {
    REQUIRE_OR_SKIP(HaveTool("tgatoppm") && HaveTool("ppmtotga") && HaveTool("convert"),
                    "netpbm or ImageMagick not installed");
    RgbImage pattern = PatternImage(13, 7);
    std::string source = TempPath("pattern.ppm");
    ASSERT_TRUE(WritePnm(source, pattern));
    struct Encoder {
        const char *command;
        int imageType, bits, descriptor;
        bool idField;
        const char *compression; // in infoLong
    } encoders[] = {
        {"ppmtotga -rgb -norle {in} > {out}", 2, 24, 0x00, true, "uncompressed"},
        {"ppmtotga -rgb {in} > {out}", 10, 24, 0x00, true, "RLE compressed"},
        {"ppmtotga -rgb -norle -name '' {in} > {out}", 2, 24, 0x00, false, "uncompressed"},
        {"convert {in} -orient TopLeft -compress none TGA:{out}", 2, 24, 0x20, false,
         "uncompressed"},
        {"convert {in} -orient TopLeft -compress RLE TGA:{out}", 10, 24, 0x20, false,
         "RLE compressed"},
        {"convert {in} -orient TopLeft -alpha set -compress none TGA:{out}", 2, 32, 0x28, false,
         "uncompressed"},
        {"convert {in} -orient TopLeft -alpha set -compress RLE TGA:{out}", 10, 32, 0x28, false,
         "RLE compressed"},
    };
    for (const Encoder &encoder : encoders) {
        SCOPED_TRACE(encoder.command);
        std::string target = TempPath("encoded.tga");
        if (!RunConverter(encoder.command, source, target)) {
            ADD_FAILURE() << "the encoder failed";
            continue;
        }
        std::vector<uint8_t> file = ReadFileBytes(target);
        // The encoder wrote the kind of file this row stands for.
        ASSERT_GE(file.size(), 18u);
        ASSERT_EQ(file[0] != 0, encoder.idField);
        ASSERT_EQ(file[2], encoder.imageType);
        ASSERT_EQ(file[16], encoder.bits);
        ASSERT_EQ(file[17], encoder.descriptor);

        LoadedPicture loaded(LoadTarga, target);
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.info.pixelKind, Pixels24);
        EXPECT_EQ(loaded.info.width, 13);
        EXPECT_EQ(loaded.info.height, 7);
        EXPECT_EQ(FirstDifference(loaded.Pixels(), pattern.rgb), -1);
        RgbImage reference;
        ASSERT_EQ(DecodeWithTool(Tgatoppm, target, &reference), 0);
        EXPECT_EQ(FirstDifference(loaded.Pixels(), reference.rgb), -1);
        EXPECT_EQ(loaded.info.fileFormat, FileFormatTarga);
        EXPECT_EQ(loaded.info.colourKind, ColourFull);
        EXPECT_EQ(loaded.info.comment, nullptr);
        EXPECT_STREQ(loaded.info.infoShort, "13x7 Targa.");
        EXPECT_EQ(std::string(loaded.info.infoLong), "Targa, " + std::string(encoder.compression) +
                                                         " RGB.  (" + std::to_string(file.size()) +
                                                         " bytes)");
    }
}

// Stored row i of each fixture holds blue i + 1, green 10 + i, red 20 + i in
// both of its pixels; placement[i] is the picture row it must land in, -1
// when it has none (interleaved heights that do not divide evenly).
TEST(LoadTarga, PlacesRowsByDirectionAndInterleave) {
    struct Case {
        int descriptor;
        std::vector<int> placement;
    } cases[] = {
        {0x00, {1, 0}},                   // bottom row first
        {0x20, {0, 1}},                   // top row first
        {0x60, {0, 2, 1, 3}},             // two-way
        {0x40, {3, 1, 2, 0}},             // two-way, bottom first
        {0xA0, {0, 4, 1, 5, 2, 6, 3, 7}}, // four-way
        {0x80, {7, 3, 6, 2, 5, 1, 4, 0}}, // four-way, bottom first
        {0xE0, {0, 1, 2}},                // code 3: no interleave
        {0x2F, {0, 1, 2}},                // alpha bits ignored
        {0x60, {0, 2, 1, 3, -1}},         // two-way, odd height
        {0x40, {4, 2, 3, 1, -1}},         // the same, bottom first
        {0xA0, {0, 1, 5, 2, 3, -1}},      // four-way, height 6
    };
    for (const Case &c : cases) {
        int height = static_cast<int>(c.placement.size());
        SCOPED_TRACE(testing::Message() << "descriptor " << c.descriptor << " height " << height);
        std::vector<uint8_t> file = TargaHeader(2, height, 24, c.descriptor);
        for (int i = 0; i < height; ++i)
            for (int x = 0; x < 2; ++x)
                file.insert(file.end(), {uint8_t(i + 1), uint8_t(10 + i), uint8_t(20 + i)});
        LoadedPicture loaded(LoadTarga, TempFileOf(file, "fixture.tga"));
        ASSERT_EQ(loaded.result, 1);
        std::vector<uint8_t> expected(static_cast<size_t>(height) * 6, 0);
        for (int i = 0; i < height; ++i) {
            if (c.placement[i] < 0) continue;
            for (int x = 0; x < 2; ++x) {
                uint8_t *pixel = &expected[(c.placement[i] * 2 + x) * 3];
                pixel[0] = uint8_t(20 + i);
                pixel[1] = uint8_t(10 + i);
                pixel[2] = uint8_t(i + 1);
            }
        }
        EXPECT_EQ(loaded.Pixels(), expected);
    }
}

TEST(LoadTarga, RefusesWhatItCannotRead) {
    auto withPixel = [](std::vector<uint8_t> header) {
        header.insert(header.end(), {0x55, 0x55, 0x55});
        return header;
    };
    std::vector<uint8_t> seventeen = withPixel(TargaHeader(1, 1, 24, 0));
    seventeen.resize(17);
    constexpr LoadError Kind = LoadError::KindNotRead;
    constexpr LoadError Damaged = LoadError::Damaged;
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        LoadError cause;
        const char *detail;
    } cases[] = {
        {"17-byte file", seventeen, Damaged, "file shorter than the header"},
        {"width 0", withPixel(TargaHeader(0, 1, 24, 0)), Damaged, "empty picture"},
        {"height 0", withPixel(TargaHeader(1, 0, 24, 0)), Damaged, "empty picture"},
        {"8-bit pixels", withPixel(TargaHeader(1, 1, 8, 0)), Kind, "8-bit Targa"},
        {"16-bit pixels", withPixel(TargaHeader(1, 1, 16, 0)), Kind, "16-bit Targa"},
        {"15-bit run-length", withPixel(TargaHeader(1, 1, 15, 0, {0, 0, 10, 0})), Kind,
         "15-bit Targa"},
        {"colour-mapped, the signature's kind", withPixel(TargaHeader(1, 1, 24, 0, {0, 1, 1, 0})),
         Kind, "Targa colour-mapped"},
        {"colour-mapped run-length", withPixel(TargaHeader(1, 1, 8, 0, {0, 1, 9, 0})), Kind,
         "Targa colour-mapped"},
        {"greyscale", withPixel(TargaHeader(1, 1, 8, 0, {0, 0, 3, 0})), Kind, "Targa greyscale"},
        {"greyscale run-length", withPixel(TargaHeader(1, 1, 8, 0, {0, 0, 11, 0})), Kind,
         "Targa greyscale"},
        {"no picture", withPixel(TargaHeader(1, 1, 24, 0, {0, 0, 0, 0})), Damaged,
         "unknown Targa image type"},
        {"colour-map type 2", withPixel(TargaHeader(1, 1, 24, 0, {0, 2, 2, 0})), Damaged,
         "unknown colour-map type"},
        {"7-bit pixels", withPixel(TargaHeader(1, 1, 7, 0)), Damaged,
         "bit count other than 8, 15, 16, 24 or 32"},
        {"65535 x 65535 header on a tiny file", withPixel(TargaHeader(65535, 65535, 24, 0)),
         LoadError::TooLarge,
         "65535x65535 pixels need 12288 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadedPicture loaded(LoadTarga, TempFileOf(c.file, "fixture.tga"));
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.info.pixels, nullptr);
        EXPECT_EQ(loaded.info.comment, nullptr);
        EXPECT_EQ(loaded.status.error, c.cause);
        EXPECT_STREQ(loaded.status.detail, c.detail);
    }
    LoadedPicture missing(LoadTarga, TempPath("absent.tga"));
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.info.pixels, nullptr);
    EXPECT_EQ(missing.status.error, LoadError::NoSuchFile);
}

TEST(LoadTarga, ShortFileLeavesTheRestBlack) {
    // 2 x 3, bottom row first: one whole stored row, then a pixel and a half.
    std::vector<uint8_t> file = TargaHeader(2, 3, 24, 0);
    file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    LoadedPicture loaded(LoadTarga, TempFileOf(file, "fixture.tga"));
    ASSERT_EQ(loaded.result, 1);
    std::vector<uint8_t> expected = {
        0, 0, 0, 0, 0, 0,  // top row: never stored
        9, 8, 7, 0, 0, 10, // the half pixel keeps its blue byte, now last
        3, 2, 1, 6, 5, 4,  // the first stored row is the bottom row
    };
    EXPECT_EQ(loaded.Pixels(), expected);
    EXPECT_STREQ(loaded.info.infoShort, "2x3 Targa.");
    EXPECT_STREQ(loaded.info.infoLong, "Targa, uncompressed RGB.  (28 bytes)");
}

// The identification field and a colour map (here 2 entries of 24 bits on
// a true-colour picture, which does not use it) come before the pixels.
TEST(LoadTarga, SkipsIdentificationFieldAndColourMap) {
    std::vector<uint8_t> file = {3, 1, 2, 0, 0, 2, 0, 24};
    file.resize(12, 0);
    PutLE16(file, 1);
    PutLE16(file, 2);
    file.insert(file.end(), {24, 0x20, 'i', 'd', '!', 1, 2, 3, 4, 5, 6});
    file.insert(file.end(), {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3});
    LoadedPicture loaded(LoadTarga, TempFileOf(file, "fixture.tga"));
    ASSERT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.Pixels(), (std::vector<uint8_t>{0xA3, 0xA2, 0xA1, 0xB3, 0xB2, 0xB1}));
}

// Run-length packets (a run, then raw pixels) that cross from one row into
// the next, rows stored right to left, and a picture that ends inside a
// packet: the pixels it does not reach stay black.
TEST(LoadTarga, DecodesPacketsAcrossRowsAndRightToLeftRows) {
    struct Case {
        const char *name;
        int descriptor;
        std::vector<uint8_t> data;
        std::vector<uint8_t> expected; // 3 x 2 picture, red, green, blue
    } cases[] = {
        {"run of 4 then 2 raw, top row first",
         0x20,
         {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9},
         {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"the same, right to left",
         0x30,
         {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9},
         {3, 2, 1, 3, 2, 1, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"the same, bottom row first, right to left",
         0x10,
         {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9},
         {9, 8, 7, 6, 5, 4, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}},
        {"cut inside a raw packet",
         0x20,
         {0x82, 1, 2, 3, 0x02, 4, 5, 6},
         {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = TargaHeader(3, 2, 24, c.descriptor, {0, 0, 10, 0});
        file.insert(file.end(), c.data.begin(), c.data.end());
        LoadedPicture loaded(LoadTarga, TempFileOf(file, "fixture.tga"));
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.Pixels(), c.expected);
        EXPECT_STREQ(
            loaded.info.infoLong,
            ("Targa, RLE compressed RGB.  (" + std::to_string(file.size()) + " bytes)").c_str());
    }
}

TEST(LoadTarga, CorpusTrueColourFilesMatchNetpbm) {
    REQUIRE_OR_SKIP(!CorpusPath("").empty(), "corpus absent");
    REQUIRE_OR_SKIP(HaveTool("tgatoppm"), "netpbm not installed");
    const char *files[] = {
        "_external/tga_test_files/FLAG_B24.TGA",
        "_external/tga_test_files/XING_B24.TGA",
        "_external/tga_test_files/XING_T24.TGA",
        "_external/tga_test_files/FLAG_T32.TGA",
        "tga/tga_id_field.tga",
        "tga/rgb32rle.tga",
        "tga/tga/common/200x32_rgb_bl_rle.tga",
        "tga/tga/common/200x32_rgba_bl_raw.tga",
        "tga/tga/common/200x32_rgba_tl_rle.tga",
    };
    int compared = 0;
    for (const char *name : files) {
        std::string path = CorpusPath(name);
        if (path.empty()) continue;
        SCOPED_TRACE(name);
        LoadedPicture loaded(LoadTarga, path);
        ASSERT_EQ(loaded.result, 1);
        RgbImage reference;
        ASSERT_EQ(DecodeWithTool(Tgatoppm, path, &reference), 0);
        EXPECT_EQ(loaded.info.width, reference.width);
        EXPECT_EQ(loaded.info.height, reference.height);
        EXPECT_EQ(FirstDifference(loaded.Pixels(), reference.rgb), -1);
        ++compared;
    }
    EXPECT_GT(compared, 0) << "compared no file";
}

// The same run-length picture with its origin bit edited to the right-hand
// corners: netpbm does not read that bit, so the reference is its decoding
// of the left-hand original, mirrored (and turned upside down for the top
// right corner).
TEST(LoadTarga, CorpusRightHandOriginsMirrorTheRows) {
    std::string original = CorpusPath("tga/rgb32rle.tga");
    REQUIRE_OR_SKIP(!original.empty() && HaveTool("tgatoppm"), "corpus or netpbm absent");
    RgbImage reference;
    ASSERT_EQ(DecodeWithTool(Tgatoppm, original, &reference), 0);
    const int w = reference.width, h = reference.height;
    auto pixelOf = [&](int x, int y) {
        return &reference.rgb[(static_cast<size_t>(y) * w + x) * 3];
    };
    for (bool topRight : {false, true}) {
        std::string path =
            CorpusPath(topRight ? "tga/rgb32rle_top_right.tga" : "tga/rgb32rle_bottom_right.tga");
        SCOPED_TRACE(path);
        LoadedPicture loaded(LoadTarga, path);
        ASSERT_EQ(loaded.result, 1);
        std::vector<uint8_t> expected;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = pixelOf(w - 1 - x, topRight ? h - 1 - y : y);
                expected.insert(expected.end(), p, p + 3);
            }
        EXPECT_EQ(FirstDifference(loaded.Pixels(), expected), -1);
    }
}

TEST(LoadTarga, CorpusFileMatchesItsPngReference) {
    std::string path = CorpusPath("tga/tga/common/200x32_rgb_bl_raw.tga");
    std::string png = CorpusPath("_refs/tga/common/200x32_rgb.png");
    REQUIRE_OR_SKIP(!path.empty() && !png.empty() && HaveTool("convert"),
                    "corpus or convert absent");
    LoadedPicture loaded(LoadTarga, path);
    ASSERT_EQ(loaded.result, 1);
    RgbImage reference;
    ASSERT_TRUE(DecodeWithImageMagick(png, &reference));
    ASSERT_EQ(reference.width, 200);
    ASSERT_EQ(reference.height, 32);
    EXPECT_EQ(FirstDifference(loaded.Pixels(), reference.rgb), -1);
}

// Every corpus file, readable or not, loads without a fault; the files
// delivered are exactly the true-colour ones of 24 or 32 bits and non-zero
// size, and every refusal carries its cause.
TEST(LoadTarga, SurvivesEveryCorpusFile) {
    REQUIRE_OR_SKIP(!CorpusPath("").empty(), "corpus absent");
    int seen = 0;
    for (const char *directory : {"tga", "_external/tga_test_files", "sgi"}) {
        for (const std::string &path : CorpusFiles(directory)) {
            SCOPED_TRACE(path);
            std::vector<uint8_t> bytes = ReadFileBytes(path);
            bool readable = bytes.size() >= 18 && (bytes[2] == 2 || bytes[2] == 10) &&
                            bytes[1] <= 1 && (bytes[16] == 24 || bytes[16] == 32) &&
                            (bytes[12] | bytes[13]) != 0 && (bytes[14] | bytes[15]) != 0;
            LoadedPicture loaded(LoadTarga, path);
            EXPECT_EQ(loaded.result, readable ? 1 : 0);
            EXPECT_EQ(loaded.info.pixels != nullptr, loaded.result == 1);
            EXPECT_EQ(loaded.status.error == LoadError::None, loaded.result == 1);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0) << "compared no file";
}

} // namespace
