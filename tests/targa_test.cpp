#include "loaders/targa.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/pattern_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

// An 18-byte header: the first four bytes as given (the colour-mapped
// signature by default), zeros up to the width, then width, height, bits per
// pixel and image descriptor.
std::vector<uint8_t> TargaHeader(int width, int height, int bits, int descriptor,
                                 std::vector<uint8_t> lead = {0, 1, 1, 0}) {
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
bool DecodeWithTgatoppm(const std::string &path, RgbImage *image) {
    std::string out;
    if (RunCommand("tgatoppm '" + path + "' 2>/dev/null", &out) != 0) return false;
    return ParseNetpbm(std::vector<uint8_t>(out.begin(), out.end()), image);
}

std::string WriteTemp(const std::vector<uint8_t> &bytes) {
    std::string path = TempPath("fixture.tga");
    WriteFileBytes(path, bytes);
    return path;
}

TEST(LoadTarga, MatchesIndependentEncoders) {
    REQUIRE_OR_SKIP(HaveTool("tgatoppm") && HaveTool("ppmtotga") && HaveTool("convert"),
                    "netpbm or ImageMagick not installed");
    RgbImage pattern = PatternImage(13, 7);
    std::string source = TempPath("pattern.ppm");
    ASSERT_TRUE(WritePnm(source, pattern));
    struct Encoder {
        const char *command;
        int descriptor;
    } encoders[] = {
        {"ppmtotga -rgb -norle -name '' {in} > {out}", 0x00},
        {"convert {in} -orient TopLeft -compress none TGA:{out}", 0x20},
    };
    for (const Encoder &encoder : encoders) {
        SCOPED_TRACE(encoder.command);
        std::string target = TempPath("encoded.tga");
        if (!RunConverter(encoder.command, source, target)) {
            ADD_FAILURE() << "the encoder failed";
            continue;
        }
        std::vector<uint8_t> file = ReadFileBytes(target);
        // Only files without an identification field or colour map can be
        // read at the fixed pixel offset.
        ASSERT_GE(file.size(), 18u);
        ASSERT_EQ(file[0], 0) << "encoder wrote an identification field";
        ASSERT_EQ(file[16], 24);
        ASSERT_EQ(file[17], encoder.descriptor);

        LoadedPicture loaded(LoadTarga, target);
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.info.pixelKind, Pixels24);
        EXPECT_EQ(loaded.info.width, 13);
        EXPECT_EQ(loaded.info.height, 7);
        EXPECT_EQ(FirstDifference(loaded.Pixels(), pattern.rgb), -1);
        RgbImage reference;
        ASSERT_TRUE(DecodeWithTgatoppm(target, &reference));
        EXPECT_EQ(FirstDifference(loaded.Pixels(), reference.rgb), -1);
        EXPECT_EQ(loaded.info.fileFormat, FileFormatTarga);
        EXPECT_EQ(loaded.info.colourKind, ColourFull);
        EXPECT_EQ(loaded.info.comment, nullptr);
        EXPECT_STREQ(loaded.info.infoShort, "13x7 Targa.");
        EXPECT_EQ(std::string(loaded.info.infoLong),
                  "Targa, uncompressed RGB.  (" + std::to_string(file.size()) + " bytes)");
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
        {0x3F, {0, 1, 2}},                // low bits ignored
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
        LoadedPicture loaded(LoadTarga, WriteTemp(file));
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
        {"8-bit indices", withPixel(TargaHeader(1, 1, 8, 0)), Kind, "8-bit Targa"},
        {"16-bit pixels", withPixel(TargaHeader(1, 1, 16, 0)), Kind, "16-bit Targa"},
        {"32-bit pixels", withPixel(TargaHeader(1, 1, 32, 0)), Kind, "32-bit Targa"},
        {"7-bit pixels", withPixel(TargaHeader(1, 1, 7, 0)), Damaged,
         "bit count other than 8, 15, 16, 24 or 32"},
        {"65535 x 65535 header on a tiny file", withPixel(TargaHeader(65535, 65535, 24, 0)),
         LoadError::TooLarge, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadedPicture loaded(LoadTarga, WriteTemp(c.file));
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
    LoadedPicture loaded(LoadTarga, WriteTemp(file));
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

TEST(LoadTarga, ReadsPixelsAtByte18WhateverTheHeaderHolds) {
    // An identification field of 3 bytes and a true-colour image type: the
    // field is taken as the first pixel.
    std::vector<uint8_t> file = TargaHeader(1, 2, 24, 0x20, {3, 0, 2, 0});
    file.insert(file.end(), {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 0xC1, 0xC2, 0xC3});
    LoadedPicture loaded(LoadTarga, WriteTemp(file));
    ASSERT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.Pixels(), (std::vector<uint8_t>{0xA3, 0xA2, 0xA1, 0xB3, 0xB2, 0xB1}));
}

TEST(LoadTarga, CorpusTrueColourFilesMatchNetpbm) {
    REQUIRE_OR_SKIP(!CorpusPath("").empty(), "corpus absent");
    REQUIRE_OR_SKIP(HaveTool("tgatoppm"), "netpbm not installed");
    const char *files[] = {
        "_external/tga_test_files/FLAG_B24.TGA",
        "_external/tga_test_files/XING_B24.TGA",
        "_external/tga_test_files/XING_T24.TGA",
    };
    int compared = 0;
    for (const char *name : files) {
        std::string path = CorpusPath(name);
        if (path.empty()) continue;
        SCOPED_TRACE(name);
        LoadedPicture loaded(LoadTarga, path);
        ASSERT_EQ(loaded.result, 1);
        RgbImage reference;
        ASSERT_TRUE(DecodeWithTgatoppm(path, &reference));
        EXPECT_EQ(loaded.info.width, reference.width);
        EXPECT_EQ(loaded.info.height, reference.height);
        EXPECT_EQ(FirstDifference(loaded.Pixels(), reference.rgb), -1);
        ++compared;
    }
    EXPECT_GT(compared, 0) << "compared no file";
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

TEST(LoadTarga, CorpusIdentificationFieldShiftsThePixels) {
    // 100 x 100, bottom row first, with a 6-byte identification field: the
    // loader's pixel stream starts two pixels early.
    std::string path = CorpusPath("tga/tga_id_field.tga");
    REQUIRE_OR_SKIP(!path.empty() && HaveTool("tgatoppm"), "corpus or netpbm absent");
    LoadedPicture loaded(LoadTarga, path);
    ASSERT_EQ(loaded.result, 1);
    RgbImage reference;
    ASSERT_TRUE(DecodeWithTgatoppm(path, &reference));
    ASSERT_EQ(reference.width, 100);
    ASSERT_EQ(reference.height, 100);
    // Both pictures back in stored order (bottom row first).
    auto stored = [](const std::vector<uint8_t> &rgb) {
        std::vector<uint8_t> out;
        for (int row = 99; row >= 0; --row)
            out.insert(out.end(), rgb.begin() + row * 300, rgb.begin() + row * 300 + 300);
        return out;
    };
    std::vector<uint8_t> ours = stored(loaded.Pixels());
    std::vector<uint8_t> theirs = stored(reference.rgb);
    ours.erase(ours.begin(), ours.begin() + 6);
    theirs.resize(ours.size());
    EXPECT_EQ(FirstDifference(ours, theirs), -1);
}

// Every corpus file, readable or not, loads without a fault; the files
// delivered are exactly those with a 24-bit header of non-zero size.
TEST(LoadTarga, SurvivesEveryCorpusFile) {
    REQUIRE_OR_SKIP(!CorpusPath("").empty(), "corpus absent");
    int seen = 0;
    for (const char *directory : {"tga", "_external/tga_test_files", "sgi"}) {
        std::string root = CorpusPath(directory);
        if (root.empty()) continue;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::string path = entry.path().string();
            SCOPED_TRACE(path);
            std::vector<uint8_t> bytes = ReadFileBytes(path);
            bool readable = bytes.size() >= 18 && bytes[16] == 24 && (bytes[12] | bytes[13]) != 0 &&
                            (bytes[14] | bytes[15]) != 0;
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
