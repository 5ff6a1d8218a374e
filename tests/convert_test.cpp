#include "quant/convert.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "tests/support/quant_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

using Indices = PictureBuffer;

Indices Convert(const TruePicture &picture, int32_t colourCount, ColourMaps &maps) {
    return Convert24to8(picture.rgb.data(), picture.width, picture.height, colourCount, maps.red,
                        maps.green, maps.blue);
}

uint32_t Key(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t{r} << 16) | (g << 8) | b;
}

// A picture of `distinct` different colours, each with an odd red, so that
// none can be a median-cut colour (those are multiples of 4); every colour
// occurs at least once, in a shuffled order.
TruePicture DistinctColours(int32_t distinct, int32_t width, int32_t height) {
    TruePicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    uint32_t state = 12345;
    for (int32_t i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        int32_t colour = i < distinct ? (i * 97) % distinct : int32_t((state >> 8) % distinct);
        picture.rgb[size_t(i) * 3 + 0] = uint8_t(1 + 2 * (colour & 127));
        picture.rgb[size_t(i) * 3 + 1] = uint8_t(255 - 40 * (colour >> 7));
        picture.rgb[size_t(i) * 3 + 2] = uint8_t(colour * 7);
    }
    return picture;
}

// True when every pixel's palette colour is the pixel's own colour.
bool MapsBackExactly(const TruePicture &picture, const uint8_t *indices, const ColourMaps &maps) {
    for (size_t i = 0; i < size_t(picture.width) * picture.height; ++i) {
        const uint8_t *p = &picture.rgb[i * 3];
        uint8_t k = indices[i];
        if (maps.red[k] != p[0] || maps.green[k] != p[1] || maps.blue[k] != p[2]) return false;
    }
    return true;
}

TEST(ConvertExact, PaletteIsThePicturesColoursInKeyOrder) {
    TruePicture picture = DistinctColours(256, 40, 30);
    std::set<uint32_t> keys;
    for (size_t i = 0; i < picture.rgb.size(); i += 3)
        keys.insert(Key(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]));
    ASSERT_EQ(keys.size(), 256u);

    ColourMaps maps;
    Indices indices = Convert(picture, 256, maps);
    ASSERT_NE(indices, nullptr);
    int i = 0;
    for (uint32_t key : keys) {
        EXPECT_EQ(Key(maps.red[i], maps.green[i], maps.blue[i]), key) << "entry " << i;
        ++i;
    }
    EXPECT_TRUE(MapsBackExactly(picture, indices.get(), maps));
}

TEST(ConvertExact, SmallPictures) {
    struct Case {
        const char *name;
        std::vector<uint8_t> rgb;
        std::vector<uint8_t> indices;
        std::vector<uint32_t> palette;
    };
    const Case cases[] = {
        // Blue 255 is below green 1 as a key.
        {"two colours", {0, 1, 0, 0, 0, 255, 0, 1, 0}, {1, 0, 1}, {0x0000FF, 0x000100}},
        {"one colour", {9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7}, {0, 0, 0, 0}, {0x090807}},
        {"black and white", {255, 255, 255, 0, 0, 0}, {1, 0}, {0x000000, 0xFFFFFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TruePicture picture{int32_t(c.indices.size()), 1, c.rgb};
        ColourMaps maps(0xA5);
        Indices indices = Convert(picture, 256, maps);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(indices.get(), indices.get() + c.indices.size()), c.indices);
        for (size_t i = 0; i < 256; ++i) {
            uint32_t key = Key(maps.red[i], maps.green[i], maps.blue[i]);
            EXPECT_EQ(key, i < c.palette.size() ? c.palette[i] : 0xA5A5A5u) << "entry " << i;
        }
    }
}

// Which method runs, by the number of distinct colours and the count asked.
TEST(ConvertExact, ColourCountDecidesTheMethod) {
    struct Case {
        int32_t distinct;
        int32_t count;
        bool exact;
    };
    const Case cases[] = {
        {256, 256, true}, {257, 256, false}, {256, 0, false},   {255, 0, true},
        {255, -7, true},  {256, -1, false},  {16, 16, true},    {17, 16, false},
        {2, 1, false},    {1, 1, true},      {300, 999, false}, {256, 999, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.distinct << " colours, count " << c.count);
        TruePicture picture = DistinctColours(c.distinct, 25, 24);
        // Maps with room past 256 entries: nothing may be written there.
        uint8_t red[512], green[512], blue[512];
        memset(red, 0xEE, sizeof red);
        memset(green, 0xEE, sizeof green);
        memset(blue, 0xEE, sizeof blue);
        Indices indices(Convert24to8(picture.rgb.data(), picture.width, picture.height, c.count,
                                     red, green, blue));
        ASSERT_NE(indices, nullptr);
        ColourMaps maps;
        memcpy(maps.red, red, 256);
        memcpy(maps.green, green, 256);
        memcpy(maps.blue, blue, 256);
        EXPECT_EQ(MapsBackExactly(picture, indices.get(), maps), c.exact);
        int32_t made = 0;
        while (made < 256 && red[made] != 0xEE)
            ++made;
        int32_t limit = c.count <= 0 ? 255 : std::min(c.count, 256);
        EXPECT_LE(made, limit);
        if (c.exact) {
            EXPECT_EQ(made, c.distinct);
        }
        for (int32_t i = 0; i < picture.width * picture.height; ++i)
            ASSERT_LT(indices.get()[i], made);
        for (int i = 256; i < 512; ++i)
            ASSERT_TRUE(red[i] == 0xEE && green[i] == 0xEE && blue[i] == 0xEE) << i;
    }
}

TEST(Convert, RefusesWhatCannotBeConverted) {
    uint8_t pixel[3] = {1, 2, 3};
    ColourMaps maps;
    struct Case {
        const char *name;
        const uint8_t *source;
        int32_t width, height;
        uint8_t *red, *green, *blue;
    };
    const Case cases[] = {
        {"null source", nullptr, 1, 1, maps.red, maps.green, maps.blue},
        {"null red map", pixel, 1, 1, nullptr, maps.green, maps.blue},
        {"null blue map", pixel, 1, 1, maps.red, maps.green, nullptr},
        {"zero width", pixel, 0, 1, maps.red, maps.green, maps.blue},
        {"negative height", pixel, 1, -1, maps.red, maps.green, maps.blue},
        // 3 x 40000 x 20000 bytes do not fit a signed 32-bit count; the
        // source is never read.
        {"too large", pixel, 40000, 20000, maps.red, maps.green, maps.blue},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Convert24to8(c.source, c.width, c.height, 256, c.red, c.green, c.blue), nullptr)
            << c.name;
    }
}

// Mean absolute difference per channel between the source and the palette
// colours of the result.
struct ChannelErrors {
    double channel[3];
};

ChannelErrors PixelErrors(const TruePicture &picture, const uint8_t *indices,
                          const ColourMaps &maps) {
    double sums[3] = {0, 0, 0};
    size_t pixels = size_t(picture.width) * picture.height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t colour[3] = {maps.red[indices[i]], maps.green[indices[i]],
                                   maps.blue[indices[i]]};
        for (int c = 0; c < 3; ++c)
            sums[c] += std::abs(int(picture.rgb[i * 3 + c]) - colour[c]);
    }
    return {{sums[0] / pixels, sums[1] / pixels, sums[2] / pixels}};
}

// Mean absolute difference of 4 x 4 block averages: what error diffusion
// keeps is the local mean colour.
ChannelErrors BlockErrors(const TruePicture &picture, const uint8_t *indices,
                          const ColourMaps &maps) {
    double sums[3] = {0, 0, 0};
    int blocks = 0;
    for (int32_t by = 0; by + 4 <= picture.height; by += 4)
        for (int32_t bx = 0; bx + 4 <= picture.width; bx += 4, ++blocks)
            for (int c = 0; c < 3; ++c) {
                int source = 0, mapped = 0;
                for (int32_t y = by; y < by + 4; ++y)
                    for (int32_t x = bx; x < bx + 4; ++x) {
                        size_t i = size_t(y) * picture.width + x;
                        const uint8_t *map = c == 0 ? maps.red : c == 1 ? maps.green : maps.blue;
                        source += picture.rgb[i * 3 + c];
                        mapped += map[indices[i]];
                    }
                sums[c] += std::abs(source - mapped) / 16.0;
            }
    return {{sums[0] / blocks, sums[1] / blocks, sums[2] / blocks}};
}

// A fixed palette of `bits` levels per channel (3-3-2 for 256 colours), each
// pixel taking the nearest level without diffusion: the baseline to beat.
ChannelErrors FixedPaletteErrors(const TruePicture &picture, const int bits[3]) {
    double sums[3] = {0, 0, 0};
    size_t pixels = size_t(picture.width) * picture.height;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            int top = (1 << bits[c]) - 1;
            int value = picture.rgb[i * 3 + c];
            int level = (value * top + 127) / 255;
            sums[c] += std::abs(value - level * 255 / top);
        }
    return {{sums[0] / pixels, sums[1] / pixels, sums[2] / pixels}};
}

struct QualityCase {
    const char *name;
    int32_t colourCount;
    int bits[3];          // the fixed palette of the same size
    double maxBlockError; // mean block error allowed per channel
};

const QualityCase QualityCases[] = {
    {"256 colours", 256, {3, 3, 2}, 2.0},
    {"32 colours", 32, {2, 2, 1}, 6.0},
    {"8 colours", 8, {1, 1, 1}, 16.0},
};

void CheckMedianCut(const TruePicture &picture) {
    uint8_t low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (size_t i = 0; i < picture.rgb.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], picture.rgb[i]);
        high[i % 3] = std::max(high[i % 3], picture.rgb[i]);
    }
    const size_t pixels = size_t(picture.width) * picture.height;
    for (const QualityCase &q : QualityCases) {
        SCOPED_TRACE(q.name);
        // Median-cut colours are at most 248, so 255 marks entries left alone.
        ColourMaps maps(255), again(255);
        Indices indices = Convert(picture, q.colourCount, maps);
        Indices repeat = Convert(picture, q.colourCount, again);
        ASSERT_NE(indices, nullptr);
        ASSERT_NE(repeat, nullptr);

        EXPECT_EQ(memcmp(indices.get(), repeat.get(), pixels), 0);
        EXPECT_EQ(memcmp(&maps, &again, sizeof maps), 0);

        int32_t made = 0;
        while (made < 256 && maps.red[made] != 255)
            ++made;
        EXPECT_GT(made, q.colourCount / 2);
        EXPECT_LE(made, q.colourCount);
        for (int32_t i = made; i < 256; ++i)
            ASSERT_TRUE(maps.green[i] == 255 && maps.blue[i] == 255) << i;
        for (size_t i = 0; i < pixels; ++i)
            ASSERT_LT(indices.get()[i], made) << i;

        // Palette colours lie within the 5-bit cells the picture covers.
        for (int32_t i = 0; i < made; ++i) {
            const uint8_t colour[3] = {maps.red[i], maps.green[i], maps.blue[i]};
            for (int c = 0; c < 3; ++c) {
                EXPECT_GE(colour[c], (low[c] >> 3) * 8) << "entry " << i;
                EXPECT_LE(colour[c], (high[c] >> 3) * 8) << "entry " << i;
            }
        }

        ChannelErrors pixel = PixelErrors(picture, indices.get(), maps);
        ChannelErrors block = BlockErrors(picture, indices.get(), maps);
        ChannelErrors fixed = FixedPaletteErrors(picture, q.bits);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(pixel.channel[c], fixed.channel[c]) << "channel " << c;
            // The local mean colour stays close to the source's.
            EXPECT_LE(block.channel[c], fixed.channel[c] / 2) << "channel " << c;
            EXPECT_LE(block.channel[c], q.maxBlockError) << "channel " << c;
        }
    }
}

TEST(ConvertMedianCut, PhotoLikePicture) {
    CheckMedianCut(PhotoLikePicture(200, 150, 7));
}

TEST(ConvertMedianCut, Photograph) {
    std::string path = CorpusPath("_refs/hopper.png");
    REQUIRE_OR_SKIP(!path.empty() && HaveTool("convert"), "no photograph or no ImageMagick");
    RgbImage image;
    ASSERT_TRUE(DecodeWithImageMagick(path, &image));
    CheckMedianCut(TruePicture{image.width, image.height, image.rgb});
}

TEST(ConvertMedianCut, SourceStaysUnchanged) {
    TruePicture picture = PhotoLikePicture(64, 48, 3);
    std::vector<uint8_t> before = picture.rgb;
    ColourMaps maps;
    Indices indices = Convert(picture, 256, maps);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(picture.rgb, before);
}

#if defined(__SANITIZE_ADDRESS__)
#define TESSALY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALY_ASAN 1
#endif
#endif

#ifndef TESSALY_ASAN
// Converts with the address space limited to what is in use now plus
// `extraBytes`; exits with 0 when the conversion returned null, 1 otherwise.
[[noreturn]] void ConvertWithinAddressSpace(const TruePicture &picture, rlim_t extraBytes) {
    alarm(60); // runs in a child: a hang fails the test
    long pageSize = sysconf(_SC_PAGESIZE), pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) exit(2);
    fclose(statm);
    struct rlimit space;
    space.rlim_cur = space.rlim_max = rlim_t(pages) * rlim_t(pageSize) + extraBytes;
    if (setrlimit(RLIMIT_AS, &space) != 0) exit(3);
    ColourMaps maps;
    PictureBuffer result = Convert24to8(picture.rgb.data(), picture.width, picture.height, 256,
                                        maps.red, maps.green, maps.blue);
    exit(result == nullptr ? 0 : 1);
}
#endif

// When the working memory of the median cut cannot be had (here its line
// buffers, 12 bytes a pixel of a row each), the conversion returns null.
TEST(ConvertMedianCut, NullWhenWorkingMemoryRunsOut) {
#ifdef TESSALY_ASAN
    GTEST_SKIP() << "address-space limits do not mix with the address sanitizer";
#else
    TruePicture picture = NoisePicture(4 << 20, 1, 5);
    ColourMaps maps;
    Indices control = Convert(picture, 256, maps);
    ASSERT_NE(control, nullptr);
    control.reset();
    // Room for the 4 MiB result and the small tables, not for 2 x 48 MiB.
    EXPECT_EXIT(ConvertWithinAddressSpace(picture, 24 << 20), testing::ExitedWithCode(0), "");
#endif
}

} // namespace
