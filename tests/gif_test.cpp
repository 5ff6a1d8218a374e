#include "loaders/gif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/picture_rgb.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

constexpr size_t ImageWidthOffset = 786;
constexpr size_t HeaderLength = 792;

// --- Building GIF files byte by byte ---------------------------------------

// The flags bits that announce a table of entries (2 to 256) entries.
uint8_t TableFlags(size_t entries) {
    uint8_t bits = 0;
    while ((2u << bits) < entries)
        ++bits;
    return static_cast<uint8_t>(0x80 | bits);
}

// Everything of a GIF file before the image data.
struct GifParts {
    const char *signature = "GIF87a";
    int width = 1, height = 1;
    std::vector<uint8_t> globalTable; // 3 x 2^n bytes, or empty for none
    std::vector<uint8_t> beforeImage; // extension blocks, stray bytes
    std::vector<uint8_t> localTable;  // 3 x 2^n bytes, or empty for none
    bool interlaced = false;
    int minCodeSize = 2;
};

std::vector<uint8_t> GifStart(const GifParts &p) {
    std::vector<uint8_t> out(p.signature, p.signature + 6);
    PutLE16(out, p.width);
    PutLE16(out, p.height);
    out.push_back(p.globalTable.empty() ? 0x70 : (TableFlags(p.globalTable.size() / 3) | 0x70));
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), p.globalTable.begin(), p.globalTable.end());
    out.insert(out.end(), p.beforeImage.begin(), p.beforeImage.end());
    out.push_back(',');
    PutLE32(out, 0); // left, top
    PutLE16(out, p.width);
    PutLE16(out, p.height);
    uint8_t flags = p.localTable.empty() ? 0 : TableFlags(p.localTable.size() / 3);
    if (p.interlaced) flags |= 0x40;
    out.push_back(flags);
    out.insert(out.end(), p.localTable.begin(), p.localTable.end());
    out.push_back(static_cast<uint8_t>(p.minCodeSize));
    return out;
}

std::vector<uint8_t> GifHeader(const char *signature, int width, int height,
                               const std::vector<uint8_t> &table, int minCodeSize) {
    GifParts parts;
    parts.signature = signature;
    parts.width = width;
    parts.height = height;
    parts.globalTable = table;
    parts.globalTable.resize(768);
    parts.minCodeSize = minCodeSize;
    return GifStart(parts);
}

// A colour table whose components take every value 0 to 255.
std::vector<uint8_t> RampTable() {
    std::vector<uint8_t> table(768);
    for (int i = 0; i < 256; ++i) {
        table[i * 3] = static_cast<uint8_t>(i);
        table[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        table[i * 3 + 2] = static_cast<uint8_t>(i * 7 + 11);
    }
    return table;
}

// Packs codes least significant bit first, each at the width a decoder has
// when it reads it: minimum + 1 bits after a clear code, one more bit
// whenever the table's next free code reaches 2^width, at most 12 bits. The
// first code of the data and the first after a clear code define no entry.
std::vector<uint8_t> PackCodes(int minCodeSize, const std::vector<int> &codes) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    int width = minCodeSize + 1, nextFree = clear + 2;
    bool firstAfterClear = true;
    std::vector<uint8_t> bytes;
    uint32_t pending = 0;
    int pendingBits = 0;
    for (int code : codes) {
        pending |= static_cast<uint32_t>(code) << pendingBits;
        pendingBits += width;
        while (pendingBits >= 8) {
            bytes.push_back(pending & 0xFF);
            pending >>= 8;
            pendingBits -= 8;
        }
        if (code == clear) {
            width = minCodeSize + 1;
            nextFree = clear + 2;
            firstAfterClear = true;
        } else if (code != end) {
            if (!firstAfterClear && nextFree < (1 << width)) ++nextFree;
            firstAfterClear = false;
            if (nextFree >= (1 << width) && width < 12) ++width;
        }
    }
    if (pendingBits > 0) bytes.push_back(pending & 0xFF);
    return bytes;
}

// Splits data into sub-blocks of at most blockSize bytes, with the terminator.
std::vector<uint8_t> SubBlocks(const std::vector<uint8_t> &data, size_t blockSize = 255) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < data.size(); at += blockSize) {
        size_t n = std::min(blockSize, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + at, data.begin() + at + n);
    }
    out.push_back(0);
    return out;
}

// A plain LZW encoder over a dictionary of (prefix code, byte) pairs. With
// clearWhenFull false it goes on with the full table of 4,096 codes, as GIF
// allows; *codesWithFullTable counts the codes written in that state.
std::vector<int> LzwEncode(const std::vector<uint8_t> &pixels, int minCodeSize, bool clearWhenFull,
                           int *codesWithFullTable) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::map<std::pair<int, uint8_t>, int> dictionary;
    int nextCode = clear + 2;
    std::vector<int> codes = {clear};
    *codesWithFullTable = 0;
    int current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        auto found = dictionary.find({current, pixels[i]});
        if (found != dictionary.end()) {
            current = found->second;
            continue;
        }
        codes.push_back(current);
        if (nextCode < 4096) {
            dictionary[{current, pixels[i]}] = nextCode++;
        } else if (clearWhenFull) {
            codes.push_back(clear);
            dictionary.clear();
            nextCode = clear + 2;
        } else {
            ++*codesWithFullTable;
        }
        current = pixels[i];
    }
    codes.push_back(current);
    codes.push_back(end);
    return codes;
}

std::string WriteStream(int width, int height, int minCodeSize, const std::vector<int> &codes,
                        const std::vector<uint8_t> &table = RampTable()) {
    std::vector<uint8_t> file = GifHeader("GIF87a", width, height, table, minCodeSize);
    std::vector<uint8_t> data = SubBlocks(PackCodes(minCodeSize, codes));
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(';');
    return TempFileOf(file, "fixture.gif");
}

struct Loaded {
    std::vector<uint8_t> pixels; // empty when the load failed
    std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0xEE);
    int32_t width = -7;
    int32_t height = -7;
    bool ok = false;
};

Loaded Load(const std::string &path, bool withPalette = true) {
    Loaded r;
    PictureBuffer pixels =
        LoadGIF(path.c_str(), withPalette ? r.palette.data() : nullptr, &r.width, &r.height);
    if (pixels) {
        r.ok = true;
        r.pixels.assign(pixels.get(), pixels.get() + static_cast<size_t>(r.width) * r.height);
    }
    return r;
}

// --- Files written by ImageMagick ------------------------------------------

// A picture of exactly 256 distinct colours, so that the GIF writer keeps
// every colour and writes a full 256-entry table. The upper half has smooth
// runs (long strings), the lower half noise (the code table fills up).
RgbImage TestPicture(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            int i = y < height / 2 ? (x / 3 + y) % 256 : static_cast<int>((seed >> 16) % 256);
            if (y == 0 && x < 256) i = x; // every colour at least once
            image.rgb.push_back(static_cast<uint8_t>(i * 37));
            image.rgb.push_back(static_cast<uint8_t>(i * 91 + 5));
            image.rgb.push_back(static_cast<uint8_t>(255 - i));
        }
    return image;
}

std::vector<uint8_t> PpmBytes(const RgbImage &image) {
    std::string head =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), image.rgb.begin(), image.rgb.end());
    return out;
}

// Writes the picture with ImageMagick's GIF87 writer; "" when unavailable.
std::string ImageMagickGif(const RgbImage &image, const std::string &options) {
    std::string ppm = TempFileOf(PpmBytes(image), "source.ppm"), gif = TempPath("magick.gif");
    if (RunCommand("convert " + Quoted(ppm) + " " + options + " " + Quoted("GIF87:" + gif) +
                   " 2>/dev/null") != 0)
        return "";
    std::vector<uint8_t> b = ReadFileBytes(gif);
    EXPECT_GE(b.size(), 13u);
    if (b.size() < 13) return "";
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF87a");
    return gif;
}

// Checks both roads against the independent decoders: the record's pixels
// through its maps equal giftopnm's and (unless the file's extensions may
// change how ImageMagick composes it) ImageMagick's pictures; LoadGIF gives
// the same pixels and, for the table's entries, the maps shifted to 6 bits.
void ExpectMatchesReferences(const std::string &path, bool alsoImageMagick = true) {
    PicInfo info;
    LoadStatus status;
    ASSERT_EQ(LoadGIFPicture(path.c_str(), &info, &status), 1) << path << " " << status.detail;
    RgbImage got = PictureAsRgb(info);
    int references = 0;
    for (const std::string &command : {std::string("giftopnm ") + Quoted(path),
                                       std::string("convert ") + Quoted(path + "[0]") + " ppm:-"}) {
        if (!HaveOracle(command.substr(0, command.find(' ')))) continue;
        if (!alsoImageMagick && command.starts_with("convert")) continue;
        RgbImage reference;
        ASSERT_TRUE(DecodeWithCommand(command, &reference)) << command;
        ASSERT_EQ(got.width, reference.width) << command;
        ASSERT_EQ(got.height, reference.height) << command;
        EXPECT_TRUE(got.rgb == reference.rgb) << command;
        ++references;
    }
    EXPECT_GT(references, 0) << "no reference decoder";

    Loaded road = Load(path);
    ASSERT_TRUE(road.ok);
    const size_t count = static_cast<size_t>(info.width) * info.height;
    EXPECT_TRUE(road.pixels == std::vector<uint8_t>(info.pixels.get(), info.pixels.get() + count));
    for (int i = 0; i < 256; ++i) {
        if (road.palette[3 * i] == 0xEE && road.palette[3 * i + 1] == 0xEE)
            continue; // past the table
        ASSERT_EQ(road.palette[3 * i], info.mapRed[i] >> 2) << i;
        ASSERT_EQ(road.palette[3 * i + 2], info.mapBlue[i] >> 2) << i;
    }
}

class ImageMagickGifTest : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_OR_SKIP(HaveTool("convert"), "ImageMagick not installed"); }
};

TEST_F(ImageMagickGifTest, PixelsAndPaletteMatchTheWriterAndTheSource) {
    // 300 x 200 fills the code table many times over (clear codes at 12 bits).
    for (auto [w, h] : {std::pair{300, 200}, std::pair{37, 29}, std::pair{256, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        RgbImage source = TestPicture(w, h);
        std::string gif = ImageMagickGif(source, "");
        ASSERT_FALSE(gif.empty());
        ExpectMatchesReferences(gif);

        std::vector<uint8_t> file = ReadFileBytes(gif);
        Loaded got = Load(gif);
        ASSERT_TRUE(got.ok);
        for (size_t i = 0; i < got.pixels.size(); ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(file[13 + got.pixels[i] * 3 + c], source.rgb[i * 3 + c]) << i;

        int32_t pw = 0, ph = 0;
        EXPECT_EQ(ProbeGIF(gif.c_str(), &pw, &ph), 0);
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);

        Loaded noPalette = Load(gif, false);
        ASSERT_TRUE(noPalette.ok);
        EXPECT_EQ(noPalette.pixels, got.pixels);
    }
}

// Pictures written by ImageMagick and netpbm: tables of every size the
// colours need, interlaced rows, heights that leave passes empty.
TEST_F(ImageMagickGifTest, ConformsToTheReferenceDecoders) {
    struct Case {
        const char *what;
        int width, height;
        std::string command; // %s: the source PPM; writes the GIF on stdout
    } cases[] = {
        {"2 colours", 33, 17, "convert %s -colors 2 GIF87:-"},
        {"16 colours", 40, 21, "convert %s -colors 16 GIF87:-"},
        {"32 colours, interlaced", 40, 21, "convert %s -colors 32 -interlace GIF GIF87:-"},
        {"256 colours, interlaced", 300, 200, "convert %s -interlace GIF GIF87:-"},
        {"interlaced, 1 row", 37, 1, "convert %s -interlace GIF GIF87:-"},
        {"interlaced, 3 rows", 37, 3, "convert %s -colors 5 -interlace GIF GIF87:-"},
        {"interlaced, 9 rows", 12, 9, "convert %s -colors 64 -interlace GIF GIF87:-"},
        {"netpbm, 200 colours", 50, 40, "pnmquant 200 %s 2>/dev/null | ppmtogif"},
        {"netpbm, interlaced", 50, 13, "pnmquant 7 %s 2>/dev/null | ppmtogif -interlace"},
        {"netpbm, grey", 30, 20, "ppmtopgm %s | ppmtogif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.command.starts_with("pnmquant") || c.command.starts_with("ppmtopgm")) {
            if (!HaveOracle("ppmtogif") || !HaveOracle("pnmquant")) continue;
        }
        std::string ppm = TempFileOf(PpmBytes(TestPicture(c.width, c.height)), "source.ppm");
        std::string gif = TempPath("conform.gif");
        std::string command = c.command;
        command.replace(command.find("%s"), 2, Quoted(ppm));
        ASSERT_EQ(RunCommand(command + " > " + Quoted(gif) + " 2>/dev/null"), 0) << command;
        std::vector<uint8_t> file = ReadFileBytes(gif);
        ASSERT_GT(file.size(), 13u);
        ASSERT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
        ExpectMatchesReferences(gif);
    }
}

TEST_F(ImageMagickGifTest, GIF89aIsRefusedButProbed) {
    std::string gif = ImageMagickGif(TestPicture(30, 20), "");
    ASSERT_FALSE(gif.empty());
    std::vector<uint8_t> file = ReadFileBytes(gif);
    file[4] = '9';
    std::string gif89 = TempFileOf(file, "fixture.gif");
    Loaded got = Load(gif89);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.palette, std::vector<uint8_t>(768, 0xEE)) << "palette left alone";
    int32_t w = 0, h = 0;
    EXPECT_EQ(ProbeGIF(gif89.c_str(), &w, &h), -1);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 20);
}

// Cutting the file anywhere in the image data gives the pixels decoded so far
// and zeros after them.
TEST_F(ImageMagickGifTest, TruncatedDataKeepsWhatWasDecoded) {
    std::string gif = ImageMagickGif(TestPicture(300, 200), "");
    ASSERT_FALSE(gif.empty());
    std::vector<uint8_t> file = ReadFileBytes(gif);
    Loaded full = Load(gif);
    ASSERT_TRUE(full.ok);
    for (size_t cut :
         {HeaderLength, HeaderLength + 1, HeaderLength + 100, file.size() / 2, file.size() - 4}) {
        SCOPED_TRACE(cut);
        Loaded got =
            Load(TempFileOf(std::vector<uint8_t>(file.begin(), file.begin() + cut), "fixture.gif"));
        ASSERT_TRUE(got.ok);
        size_t same = 0;
        while (same < got.pixels.size() && got.pixels[same] == full.pixels[same])
            ++same;
        for (size_t i = same; i < got.pixels.size(); ++i)
            ASSERT_EQ(got.pixels[i], 0) << i;
        if (cut == HeaderLength) {
            EXPECT_EQ(std::count(got.pixels.begin(), got.pixels.end(), 0),
                      static_cast<long>(got.pixels.size()));
        }
        if (cut == file.size() / 2) {
            EXPECT_GT(same, full.pixels.size() / 4);
            EXPECT_LT(same, full.pixels.size());
        }
    }
}

// A descriptor smaller than the data: decoding stops at the end of the buffer.
TEST_F(ImageMagickGifTest, DataBeyondThePictureIsIgnored) {
    std::string gif = ImageMagickGif(TestPicture(300, 200), "");
    ASSERT_FALSE(gif.empty());
    std::vector<uint8_t> file = ReadFileBytes(gif);
    Loaded full = Load(gif);
    ASSERT_TRUE(full.ok);
    file[ImageWidthOffset + 2] = 77; // height 77 instead of 200
    file[ImageWidthOffset + 3] = 0;
    Loaded got = Load(TempFileOf(file, "fixture.gif"));
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.height, 77);
    EXPECT_EQ(got.pixels,
              std::vector<uint8_t>(full.pixels.begin(), full.pixels.begin() + 300 * 77));
}

// --- Hand-built code streams -----------------------------------------------

TEST(GifCodes, DecodeAsTheTableDefines) {
    // Minimum code size 2: clear 4, end 5, first free code 6.
    struct Case {
        const char *what;
        int width, height;
        std::vector<int> codes;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"literals", 2, 2, {4, 0, 1, 2, 3, 5}, {0, 1, 2, 3}},
        {"no leading clear: the table starts empty", 3, 1, {1, 6, 5}, {1, 1, 1}},
        {"no leading clear, then defined codes", 6, 1, {2, 1, 6, 7, 5}, {2, 1, 2, 1, 1, 2}},
        {"defined codes and a code-size step", 7, 1, {4, 1, 2, 6, 7, 5}, {1, 2, 1, 2, 2, 1, 0}},
        {"code equal to the next free code", 7, 1, {4, 1, 2, 6, 8, 5}, {1, 2, 1, 2, 1, 2, 1}},
        {"clear run acts as one and resets the table",
         4,
         2,
         {4, 1, 2, 6, 4, 4, 4, 3, 3, 6, 5},
         {1, 2, 1, 2, 3, 3, 3, 3}},
        {"end right after clear", 2, 2, {4, 1, 1, 4, 5, 2, 2}, {1, 1, 0, 0}},
        {"undefined first code after clear is 0", 3, 1, {4, 1, 4, 7, 2, 5}, {1, 0, 2}},
        {"undefined larger code repeats the previous string", 4, 1, {4, 3, 7, 5}, {3, 3, 3, 0}},
        {"prefix not yet defined is cut to 0", 5, 1, {4, 1, 7, 7, 5}, {1, 1, 1, 0, 1}},
        {"data beyond the buffer", 3, 1, {4, 0, 1, 2, 3, 5}, {0, 1, 2}},
        {"string crossing the end of the buffer", 5, 1, {4, 1, 2, 6, 8, 5}, {1, 2, 1, 2, 1}},
        {"no end code before the data ends", 6, 1, {4, 3, 2, 1}, {3, 2, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded got = Load(WriteStream(c.width, c.height, 2, c.codes));
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.pixels, c.pixels);
    }
}

// A zero-length sub-block ends the data: what follows it is not decoded.
TEST(GifCodes, SubBlockTerminatorEndsTheData) {
    std::vector<uint8_t> file = GifHeader("GIF87a", 8, 1, RampTable(), 2);
    std::vector<uint8_t> data = SubBlocks(PackCodes(2, {4, 1, 2}));
    file.insert(file.end(), data.begin(), data.end());
    std::vector<uint8_t> more = SubBlocks(PackCodes(2, {4, 3, 3, 3, 3, 3, 3, 5}));
    file.insert(file.end(), more.begin(), more.end());
    Loaded got = Load(TempFileOf(file, "fixture.gif"));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.pixels[0], 1);
    EXPECT_EQ(got.pixels[1], 2);
    for (uint8_t p : got.pixels)
        EXPECT_NE(p, 3);
}

// Codes whose prefixes form a loop: entry 7 gets itself as prefix. Its string
// is cut when the 4,097-byte stack is full, and decoding goes on after it.
TEST(GifCodes, PrefixLoopIsCutAtTheStackSize) {
    Loaded got = Load(WriteStream(4200, 1, 2, {4, 1, 7, 2, 7, 3, 5}));
    ASSERT_TRUE(got.ok);
    std::vector<uint8_t> expected = {1, 1, 1, 2, 0};
    expected.insert(expected.end(), 4096, 2);
    expected.push_back(3);
    expected.resize(4200, 0);
    EXPECT_EQ(got.pixels, expected);
}

// Round trips through an independent encoder: every code width from minimum
// + 1 to 12 bits, a table that stays full (12-bit codes against 4,096
// entries) and a table cleared whenever it fills.
TEST(GifCodes, EncodedPicturesRoundTrip) {
    struct Case {
        int minCodeSize;
        bool clearWhenFull;
    } cases[] = {{2, false}, {2, true}, {3, false}, {8, false}, {8, true}, {9, false}};
    const int w = 320, h = 240;
    for (const Case &c : cases) {
        SCOPED_TRACE("min code size " + std::to_string(c.minCodeSize) +
                     (c.clearWhenFull ? " with clears" : " full table"));
        std::vector<uint8_t> pixels(w * h);
        uint32_t seed = 99;
        const int colours = std::min(256, 1 << c.minCodeSize);
        for (int i = 0; i < w * h; ++i) {
            seed = seed * 1664525u + 1013904223u;
            pixels[i] = (i / w) % 3 == 0 ? static_cast<uint8_t>((i % w / 8) % colours)
                                         : static_cast<uint8_t>((seed >> 20) % colours);
        }
        int codesWithFullTable = 0;
        std::vector<int> codes =
            LzwEncode(pixels, c.minCodeSize, c.clearWhenFull, &codesWithFullTable);
        if (!c.clearWhenFull) {
            EXPECT_GT(codesWithFullTable, 1000);
        }
        Loaded got = Load(WriteStream(w, h, c.minCodeSize, codes));
        ASSERT_TRUE(got.ok);
        EXPECT_TRUE(got.pixels == pixels);
    }
}

// Layouts no common encoder writes by default, built by hand and checked
// against giftopnm: extension blocks and a stray byte before the image, a
// local table after a full global one, a local table alone, a small global
// table, and code streams that do not begin with a clear code.
TEST(GifLayouts, MatchGiftopnm) {
    REQUIRE_OR_SKIP(HaveTool("giftopnm"), "giftopnm missing");
    const int w = 23, h = 11;
    std::vector<uint8_t> pixels(w * h);
    for (int i = 0; i < w * h; ++i)
        pixels[i] = static_cast<uint8_t>((i % w) / 3 + (i / w) % 4);
    auto table = [](int entries, int salt) {
        std::vector<uint8_t> t(3 * entries);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<uint8_t>(i * 37 + salt);
        return t;
    };
    const std::vector<uint8_t> comment = {'!', 0xFE, 5,   'h', 'e', 'l', 'l',
                                          'o', 3,    'a', 'b', 'c', 0};
    const std::vector<uint8_t> control = {'!', 0xF9, 4, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> application = {'!', 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                              'E', '2',  '.', '0', 3,   1,   0,   0,   0};
    struct Case {
        const char *what;
        GifParts parts;
        bool leadingClear;
    } cases[] = {
        {"comment and control extensions",
         {.width = w,
          .height = h,
          .globalTable = table(16, 1),
          .beforeImage = comment,
          .localTable = {}},
         true},
        {"application extension and a stray byte",
         {.width = w,
          .height = h,
          .globalTable = table(16, 2),
          .beforeImage =
              [&] {
                  std::vector<uint8_t> b = application;
                  b.push_back(0x00);
                  b.insert(b.end(), control.begin(), control.end());
                  return b;
              }(),
          .localTable = {}},
         true},
        {"local table after a full global one",
         {.width = w,
          .height = h,
          .globalTable = table(256, 3),
          .beforeImage = {},
          .localTable = table(16, 99)},
         true},
        {"local table alone",
         {.width = w,
          .height = h,
          .globalTable = {},
          .beforeImage = {},
          .localTable = table(32, 5)},
         true},
        {"interlaced with a local table",
         {.width = w,
          .height = h,
          .globalTable = table(2, 6),
          .beforeImage = comment,
          .localTable = table(16, 7),
          .interlaced = true},
         true},
        {"no leading clear code",
         {.width = w,
          .height = h,
          .globalTable = table(16, 8),
          .beforeImage = {},
          .localTable = {}},
         false},
        {"no leading clear code, 8-bit codes",
         {.width = w,
          .height = h,
          .globalTable = table(256, 9),
          .beforeImage = {},
          .localTable = {},
          .interlaced = false,
          .minCodeSize = 8},
         false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.parts.minCodeSize == 2) c.parts.minCodeSize = 4;
        std::vector<uint8_t> file = GifStart(c.parts);
        int full = 0;
        std::vector<uint8_t> stored = pixels;
        if (c.parts.interlaced) {
            // The rows in file order: the passes of every eighth, fourth, second row.
            stored.clear();
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < h; y += step[pass])
                    stored.insert(stored.end(), pixels.begin() + y * w,
                                  pixels.begin() + (y + 1) * w);
        }
        std::vector<int> codes = LzwEncode(stored, c.parts.minCodeSize, true, &full);
        if (!c.leadingClear) codes.erase(codes.begin());
        std::vector<uint8_t> data = SubBlocks(PackCodes(c.parts.minCodeSize, codes));
        file.insert(file.end(), data.begin(), data.end());
        file.push_back(';');
        std::string path = TempFileOf(file, "fixture.gif");
        ExpectMatchesReferences(path, false);
        PicInfo info;
        ASSERT_EQ(LoadGIFPicture(path.c_str(), &info, nullptr), 1);
        EXPECT_EQ(std::vector<uint8_t>(info.pixels.get(), info.pixels.get() + w * h), pixels);
    }
}

// --- Header, palette and probe ---------------------------------------------

TEST(GifHeader, PaletteDropsTheTwoLowBits) {
    Loaded got = Load(WriteStream(1, 1, 2, {4, 1, 5}));
    ASSERT_TRUE(got.ok);
    std::vector<uint8_t> table = RampTable();
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(got.palette[i], table[i] >> 2) << i;
    // Red of entries 255, 4 and 3.
    EXPECT_EQ(got.palette[255 * 3], 63);
    EXPECT_EQ(got.palette[4 * 3], 1);
    EXPECT_EQ(got.palette[3 * 3], 0);
}

TEST(GifHeader, RefusedFilesGiveNoPicture) {
    auto stream = [](const char *signature, int w, int h, int minCodeSize) {
        std::vector<uint8_t> file = GifHeader(signature, w, h, RampTable(), minCodeSize);
        std::vector<uint8_t> data = SubBlocks(PackCodes(2, {4, 1, 5}));
        file.insert(file.end(), data.begin(), data.end());
        return file;
    };
    std::vector<uint8_t> shortFile = stream("GIF87a", 4, 4, 2);
    shortFile.resize(500);
    GifParts noTable;
    noTable.width = noTable.height = 4;
    std::vector<uint8_t> withoutTable = GifStart(noTable);
    std::vector<uint8_t> shortLocal = GifStart(GifParts{.width = 4,
                                                        .height = 4,
                                                        .globalTable = RampTable(),
                                                        .beforeImage = {},
                                                        .localTable = RampTable()});
    shortLocal.resize(shortLocal.size() - 200);
    std::vector<uint8_t> trailerFirst = GifStart(
        GifParts{.globalTable = std::vector<uint8_t>(6), .beforeImage = {}, .localTable = {}});
    trailerFirst.resize(13 + 6);
    trailerFirst.push_back(';');
    trailerFirst.insert(trailerFirst.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2});
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        int32_t width, height; // expected outputs; -7 when left alone
        LoadError cause;
        const char *detail;
    } cases[] = {
        {"GIF89a", stream("GIF89a", 4, 4, 2), -7, -7, LoadError::KindNotRead, "GIF89a"},
        {"not a GIF", {'B', 'M', 0, 0, 0, 0, 0, 0}, -7, -7, LoadError::NotAPicture, ""},
        {"minimum code size 1", stream("GIF87a", 4, 4, 1), 4, 4, LoadError::Damaged,
         "LZW code size outside 2 to 9"},
        {"minimum code size 10", stream("GIF87a", 4, 4, 10), 4, 4, LoadError::Damaged,
         "LZW code size outside 2 to 9"},
        {"minimum code size 0", stream("GIF87a", 4, 4, 0), 4, 4, LoadError::Damaged,
         "LZW code size outside 2 to 9"},
        {"width 0", stream("GIF87a", 0, 4, 2), 0, 4, LoadError::Damaged, "empty picture"},
        {"height 0", stream("GIF87a", 4, 0, 2), 4, 0, LoadError::Damaged, "empty picture"},
        {"size beyond the limit", stream("GIF87a", 65535, 65535, 2), 65535, 65535,
         LoadError::TooLarge,
         "65535x65535 pixels need 4096 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"file ends in the colour table", shortFile, 0, 0, LoadError::Damaged,
         "file ends before the image data"},
        {"no colour table", withoutTable, 4, 4, LoadError::KindNotRead,
         "GIF without a colour table"},
        {"file ends in the local table", shortLocal, 4, 4, LoadError::Damaged,
         "file ends before the image data"},
        {"trailer before the image", trailerFirst, 0, 0, LoadError::Damaged,
         "no image before the trailer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = TempFileOf(c.file, "fixture.gif");
        Loaded got = Load(path);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        PicInfo info;
        LoadStatus status;
        EXPECT_EQ(LoadGIFPicture(path.c_str(), &info, &status), 0);
        EXPECT_EQ(info.pixels, nullptr);
        EXPECT_EQ(status.error, c.cause);
        EXPECT_STREQ(status.detail, c.detail);
    }
    for (int minCodeSize : {2, 9}) {
        Loaded got =
            Load(WriteStream(1, 1, minCodeSize, {1 << minCodeSize, 3, (1 << minCodeSize) + 1}));
        ASSERT_TRUE(got.ok) << minCodeSize;
        EXPECT_EQ(got.pixels, std::vector<uint8_t>{3});
    }
    Loaded missing = Load(TempPath("missing.gif"));
    EXPECT_FALSE(missing.ok);
    PicInfo info;
    LoadStatus status;
    EXPECT_EQ(LoadGIFPicture(TempPath("missing.gif").c_str(), &info, &status), 0);
    EXPECT_EQ(status.error, LoadError::NoSuchFile);
}

// The record carries the same pixels, and the file's colour table at full
// 8 bits in its maps.
TEST(GifHeader, RecordHoldsPixelsAndTheFullTable) {
    std::string path = WriteStream(7, 1, 2, {4, 1, 2, 6, 7, 5});
    PicInfo info;
    memset(info.infoShort, 'x', 4);
    LoadStatus status;
    ASSERT_EQ(LoadGIFPicture(path.c_str(), &info, &status), 1);
    EXPECT_EQ(status.error, LoadError::None);
    ASSERT_EQ(info.width, 7);
    ASSERT_EQ(info.height, 1);
    EXPECT_EQ(info.pixelKind, Pixels8);
    EXPECT_EQ(std::vector<uint8_t>(info.pixels.get(), info.pixels.get() + 7), Load(path).pixels);
    std::vector<uint8_t> table = RampTable();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(info.mapRed[i], table[3 * i]) << i;
        ASSERT_EQ(info.mapGreen[i], table[3 * i + 1]) << i;
        ASSERT_EQ(info.mapBlue[i], table[3 * i + 2]) << i;
    }
    EXPECT_STREQ(info.infoShort, "") << "no descriptions";
    EXPECT_EQ(info.comment, nullptr);
}

TEST(GifHeader, ProbeReportsSizeAndSignature) {
    struct Case {
        const char *signature;
        int result;
    } cases[] = {{"GIF87a", 0}, {"GIF89a", -1}, {"GIF8", -1}};
    for (const Case &c : cases) {
        std::vector<uint8_t> file = GifHeader("GIF87a", 1234, 567, RampTable(), 8);
        std::copy(c.signature, c.signature + strlen(c.signature), file.begin());
        file[strlen(c.signature)] = 'x';
        int32_t w = 0, h = 0;
        EXPECT_EQ(ProbeGIF(TempFileOf(file, "fixture.gif").c_str(), &w, &h), c.result)
            << c.signature;
        EXPECT_EQ(w, 1234);
        EXPECT_EQ(h, 567);
    }
    int32_t w = -7, h = -7;
    EXPECT_EQ(ProbeGIF(TempPath("missing.gif").c_str(), &w, &h), -2);
    EXPECT_EQ(w, -7);
}

// Codes come least significant bit first, at minimum + 1 bits, across
// sub-block boundaries; after the data the end code comes, and a decoder
// without a file gives -1. (Clear codes keep the packer at 3 bits: the
// decoder's code size grows only as a decode defines entries.)
TEST(GifCodes, NextCodeReadsAcrossSubBlocks) {
    const std::vector<int> codes = {4, 1, 2, 4, 3, 0, 4, 1}; // 24 bits: three bytes
    std::vector<uint8_t> data = SubBlocks(PackCodes(2, codes), 2);
    std::string path = TempFileOf(data, "fixture.gif");
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    auto decoder = std::make_unique<GIFDecoder>();
    StartGIFDecoder(decoder.get(), file, 2);
    for (int code : codes)
        EXPECT_EQ(NextGIFCode(decoder.get()), code);
    EXPECT_EQ(NextGIFCode(decoder.get()), 5) << "the data has ended";
    fclose(file);

    auto idle = std::make_unique<GIFDecoder>(); // no file: no decode in progress
    EXPECT_EQ(NextGIFCode(idle.get()), -1);
}

// A large picture over a few bytes of data: the zero-filled buffer is
// returned with the decoded start and no work for the rest.
TEST(GifHeader, LargePictureOnShortData) {
    std::string path = WriteStream(10000, 10000, 2, {4, 1, 2, 3});
    int32_t w = 0, h = 0;
    PictureBuffer pixels = LoadGIF(path.c_str(), nullptr, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 10000);
    EXPECT_EQ(h, 10000);
    EXPECT_EQ(pixels[0], 1);
    EXPECT_EQ(pixels[2], 3);
    EXPECT_EQ(pixels[4], 0);
    EXPECT_EQ(pixels[10000 * 10000 - 1], 0);
}

// --- Corpus ------------------------------------------------------------------

// Every file of the shared corpus loads or is refused with a cause; those
// giftopnm decodes and the reader takes match it.
TEST(GifCorpus, LoadsOrRefusesEveryFile) {
    REQUIRE_OR_SKIP(!CorpusPath("gif").empty(), "corpus absent");
    int files = 0, compared = 0;
    for (const std::string &path : CorpusFiles("gif")) {
        SCOPED_TRACE(path);
        ++files;
        int32_t w = 0, h = 0;
        EXPECT_NE(ProbeGIF(path.c_str(), &w, &h), -2);
        PicInfo info;
        LoadStatus status;
        if (LoadGIFPicture(path.c_str(), &info, &status) == 0) {
            EXPECT_NE(status.error, LoadError::None);
            continue;
        }
        RgbImage reference;
        if (HaveTool("giftopnm") && DecodeWithCommand("giftopnm " + Quoted(path), &reference)) {
            ExpectMatchesReferences(path, false);
            ++compared;
        }
    }
    EXPECT_GT(files, 0);
    REQUIRE_OR_SKIP(HaveTool("giftopnm"), "giftopnm is not installed: no file compared");
    EXPECT_GE(compared, 5);
}

} // namespace
