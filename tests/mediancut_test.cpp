#include "quant/mediancut.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quant/convert.h"
#include "tests/support/quant_fixtures.h"

namespace {

struct CellCount {
    int32_t r5, g5, b5, count;
};

struct Box {
    int32_t rmin, rmax, gmin, gmax, bmin, bmax, count;
};

Box Plain(const ColourBox *box) {
    return {box->rmin, box->rmax, box->gmin, box->gmax, box->bmin, box->bmax, box->count};
}

void SetBounds(ColourBox *box, const Box &b) {
    box->rmin = b.rmin;
    box->rmax = b.rmax;
    box->gmin = b.gmin;
    box->gmax = b.gmax;
    box->bmin = b.bmin;
    box->bmax = b.bmax;
    box->count = b.count;
}

bool operator==(const Box &a, const Box &b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

std::ostream &operator<<(std::ostream &out, const Box &b) {
    return out << "r " << b.rmin << ".." << b.rmax << " g " << b.gmin << ".." << b.gmax << " b "
               << b.bmin << ".." << b.bmax << " count " << b.count;
}

// Works on a median cut's working state directly, as its own steps do.
class MedianCutSteps : public testing::Test {
  protected:
    std::unique_ptr<MedianCutWork> owned = std::make_unique<MedianCutWork>();
    MedianCutWork *const work = owned.get();

    void Fill(const std::vector<CellCount> &cells) {
        for (const CellCount &c : cells)
            work->histogram[HistogramIndex(c.r5, c.g5, c.b5)] = c.count;
    }
    void ForgetCells() {
        for (auto &cell : work->cellTable)
            cell.reset();
    }
    // Palette colours given as red, green, blue triples.
    void SetPalette(const std::vector<std::array<uint8_t, 3>> &colours) {
        for (size_t i = 0; i < colours.size(); ++i) {
            maps.red[i] = colours[i][0];
            maps.green[i] = colours[i][1];
            maps.blue[i] = colours[i][2];
        }
        work->paletteSize = int32_t(colours.size());
        work->conversion.mapRed = maps.red;
        work->conversion.mapGreen = maps.green;
        work->conversion.mapBlue = maps.blue;
    }

    ColourBox boxes[4];
    ColourMaps maps;
};

TEST_F(MedianCutSteps, LargestBoxPrefersTheHeadAmongEqualCounts) {
    InitBoxLists(work, boxes, 4);
    ColourBox *oldest = UseFreeBox(work);
    ColourBox *middle = UseFreeBox(work);
    ColourBox *newest = UseFreeBox(work);
    ASSERT_EQ(work->usedBoxes, newest);
    ASSERT_EQ(work->freeBoxes, &boxes[3]);
    SetBounds(oldest, {0, 0, 5, 5, 9, 9, 50}); // the largest, but a single cell
    SetBounds(middle, {0, 1, 0, 0, 0, 0, 7});
    SetBounds(newest, {0, 0, 0, 0, 3, 4, 7});
    EXPECT_EQ(LargestBox(work), newest);
    newest->bmax = 3;
    EXPECT_EQ(LargestBox(work), middle);
    middle->count = 6;
    newest->bmax = 4;
    EXPECT_EQ(LargestBox(work), newest);
    newest->bmax = middle->rmax = 0;
    EXPECT_EQ(LargestBox(work), nullptr);
}

TEST_F(MedianCutSteps, SplitBoxCases) {
    struct Case {
        const char *name;
        std::vector<CellCount> cells;
        Box before;
        Box lower; // the new box, now head of the used list
        Box upper; // the box that was split
    };
    const Case cases[] = {
        {"median slice",
         {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}, {3, 0, 0, 4}},
         {0, 3, 0, 0, 0, 0, 10},
         {0, 1, 0, 0, 0, 0, 3},
         {2, 3, 0, 0, 0, 0, 7}},
        {"running sum equal to half",
         {{0, 0, 0, 1}, {1, 0, 0, 4}, {2, 0, 0, 2}, {3, 0, 0, 3}},
         {0, 3, 0, 0, 0, 0, 10},
         {0, 0, 0, 0, 0, 0, 1},
         {1, 3, 0, 0, 0, 0, 9}},
        {"half reached at the first slice",
         {{0, 0, 0, 9}, {1, 0, 0, 1}},
         {0, 1, 0, 0, 0, 0, 10},
         {0, 0, 0, 0, 0, 0, 9},
         {1, 1, 0, 0, 0, 0, 1}},
        {"both parts shrink to their pixels",
         {{0, 0, 0, 2}, {3, 0, 0, 3}},
         {0, 3, 0, 0, 0, 0, 5},
         {0, 0, 0, 0, 0, 0, 2},
         {3, 3, 0, 0, 0, 0, 3}},
        {"red and green spans equal: red",
         {{0, 0, 0, 1}, {4, 4, 0, 1}, {0, 4, 2, 1}},
         {0, 4, 0, 4, 0, 2, 3},
         {0, 0, 0, 4, 0, 2, 2},
         {4, 4, 4, 4, 0, 0, 1}},
        {"green and blue spans equal, above red: green",
         {{1, 0, 6, 1}, {1, 6, 0, 1}, {2, 3, 3, 1}},
         {1, 2, 0, 6, 0, 6, 3},
         {1, 1, 0, 0, 6, 6, 1},
         {1, 2, 3, 6, 0, 3, 2}},
        {"blue span largest: blue",
         {{0, 0, 0, 2}, {0, 0, 10, 2}},
         {0, 0, 0, 0, 0, 10, 4},
         {0, 0, 0, 0, 0, 0, 2},
         {0, 0, 0, 0, 10, 10, 2}},
        {"only the cells inside the box count",
         {{0, 0, 0, 4}, {2, 0, 0, 4}, {1, 9, 0, 50}},
         {0, 2, 0, 0, 0, 0, 8},
         {0, 0, 0, 0, 0, 0, 4},
         {2, 2, 0, 0, 0, 0, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memset(work->histogram, 0, sizeof work->histogram);
        Fill(c.cells);
        InitBoxLists(work, boxes, 2);
        ColourBox *box = UseFreeBox(work);
        SetBounds(box, c.before);
        SplitBox(work, box);
        ASSERT_EQ(work->freeBoxes, nullptr);
        ASSERT_EQ(work->usedBoxes, &boxes[1]);
        ASSERT_EQ(work->usedBoxes->next, box);
        EXPECT_EQ(Plain(&boxes[1]), c.lower);
        EXPECT_EQ(Plain(box), c.upper);
    }
}

TEST_F(MedianCutSteps, ShrinkBoxTightensToOccupiedSlices) {
    Fill({{3, 7, 9, 1}, {20, 7, 12, 5}});
    SetBounds(&boxes[0], {0, 31, 0, 31, 0, 31, 6});
    ShrinkBox(work, &boxes[0]);
    EXPECT_EQ(Plain(&boxes[0]), (Box{3, 20, 7, 7, 9, 12, 6}));
    // A box without pixels keeps its bounds.
    SetBounds(&boxes[1], {21, 31, 0, 31, 0, 31, 0});
    ShrinkBox(work, &boxes[1]);
    EXPECT_EQ(Plain(&boxes[1]), (Box{21, 31, 0, 31, 0, 31, 0}));
}

TEST(MedianCut, BoxColourIsTheCentreOfTheCellCorners) {
    struct Case {
        Box box;
        BoxRgb colour;
    };
    const Case cases[] = {
        {{0, 31, 0, 0, 31, 31, 1}, {124, 0, 248}},
        {{3, 4, 10, 10, 0, 1, 1}, {28, 80, 4}},
    };
    for (const Case &c : cases) {
        ColourBox box{};
        SetBounds(&box, c.box);
        BoxRgb colour = BoxColour(&box);
        EXPECT_EQ(colour.red, c.colour.red);
        EXPECT_EQ(colour.green, c.colour.green);
        EXPECT_EQ(colour.blue, c.colour.blue);
    }
}

// A cell's candidates as (palette index, bound) pairs.
std::vector<std::pair<int32_t, int32_t>> Pairs(const ColourCell *cell) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < cell->count; ++i)
        pairs.emplace_back(cell->pairs[i].index, cell->pairs[i].bound);
    return pairs;
}

TEST_F(MedianCutSteps, BuildColourCellKeepsOnlyPossibleNearestColours) {
    // The region of (100, 100, 100) spans 96 to 127 in each channel.
    SetPalette({
        {0, 0, 0},       // farther than colour 1 can be: left out
        {120, 100, 110}, // inside; its farthest corner is at 42263
        {128, 96, 96},   // one red step outside: bound 20
        {96, 96, 200},   // bound 42632, not below 42263: left out
        {100, 100, 100}, // inside
        {90, 96, 96},    // bound 20 x 6 x 6
        {127, 127, 140}, // bound 8 x 13 x 13
        {128, 96, 96},   // the same bound as colour 2, kept after it
    });
    ColourCell *cell = BuildColourCell(work, 100, 100, 100);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(work->cellTable[3 * 64 + 3 * 8 + 3].get(), cell);
    EXPECT_EQ(Pairs(cell), (std::vector<std::pair<int32_t, int32_t>>{
                               {1, 0}, {4, 0}, {2, 20}, {7, 20}, {5, 720}, {6, 1352}}));

    // With no colour inside the region every colour is a candidate.
    SetPalette({{248, 248, 248}, {0, 0, 0}});
    cell = BuildColourCell(work, 100, 100, 100);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(Pairs(cell), (std::vector<std::pair<int32_t, int32_t>>{{1, 617472}, {0, 980947}}));
}

TEST_F(MedianCutSteps, MapColourTableMeasuresFromTheCellCorner) {
    struct Case {
        const char *name;
        std::vector<std::array<uint8_t, 3>> palette;
        int32_t expected; // for the cell (1, 0, 0), 8 to 15 in red
    };
    const Case cases[] = {
        {"equal distances: the earlier pair", {{16, 0, 0}, {0, 0, 0}}, 0},
        {"equal distances, other order", {{0, 0, 0}, {16, 0, 0}}, 0},
        {"nearer the corner than the centre", {{16, 0, 0}, {4, 0, 0}}, 1},
        {"nearest", {{0, 0, 0}, {12, 0, 0}, {40, 0, 0}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memset(work->histogram, 0, sizeof work->histogram);
        ForgetCells();
        Fill({{1, 0, 0, 5}});
        SetPalette(c.palette);
        ASSERT_EQ(MapColourTable(work), 0);
        EXPECT_EQ(work->histogram[HistogramIndex(1, 0, 0)], c.expected);
        for (int32_t i = 0; i < HistogramCells; ++i)
            if (i != HistogramIndex(1, 0, 0)) {
                ASSERT_EQ(work->histogram[i], -1) << i;
            }
    }
}

TEST(MedianCut, DiffusedErrorRoundsHalvesAwayFromZero) {
    struct Case {
        int32_t m, e, share;
    };
    const Case cases[] = {
        {7, 8, 4},       {3, 8, 2},      {5, 8, 3},      {1, 8, 1},    {7, -1, 0},
        {5, -1, 0},      {3, -1, 0},     {1, -1, 0},     {7, -8, -4},  {3, -8, -2},
        {5, -8, -3},     {1, -8, -1},    {7, 1, 0},      {1, 7, 0},    {7, 255, 112},
        {7, -255, -112}, {5, -255, -80}, {1, -255, -16}, {1, 255, 16}, {7, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiffusedError(c.m, c.e), c.share) << "m " << c.m << ", e " << c.e;
}

// A 3 x 2 picture in shades of red. Its second pixel (red 16) maps to a
// colour 8 away, and the four pixels it passes error to land exactly on a
// cell boundary when they receive 7/16, 3/16, 5/16 and 1/16 of that error,
// rounded: one more or one less puts them into a neighbouring cell.
TEST_F(MedianCutSteps, DitherSpreadsTheErrorToFourNeighbours) {
    struct Case {
        const char *name;
        std::vector<std::array<uint8_t, 3>> palette; // for cells r5 <= 1, 2, 3, >= 4
        uint8_t reds[6];
    };
    const Case cases[] = {
        {"error 8, lower edge",
         {{0, 0, 0}, {8, 0, 0}, {24, 0, 0}, {40, 0, 0}},
         {0, 16, 20, 22, 21, 23}},
        {"error 8, upper edge",
         {{0, 0, 0}, {8, 0, 0}, {31, 0, 0}, {40, 0, 0}},
         {0, 16, 27, 29, 28, 30}},
        {"error -8, lower edge",
         {{0, 0, 0}, {24, 0, 0}, {24, 0, 0}, {40, 0, 0}},
         {0, 16, 28, 26, 27, 25}},
        {"error -8, upper edge",
         {{0, 0, 0}, {24, 0, 0}, {31, 0, 0}, {40, 0, 0}},
         {0, 16, 35, 33, 34, 32}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetPalette(c.palette);
        for (int32_t i = 0; i < HistogramCells; ++i)
            work->histogram[i] = -1;
        for (int32_t r5 = 0; r5 < 32; ++r5)
            work->histogram[HistogramIndex(r5, 0, 0)] = r5 <= 1 ? 0 : r5 == 2 ? 1 : r5 == 3 ? 2 : 3;
        std::vector<uint8_t> source(18, 0);
        for (int i = 0; i < 6; ++i)
            source[size_t(i) * 3] = c.reds[i];
        uint8_t result[6];
        memset(result, 0xFF, sizeof result);
        work->conversion.source = source.data();
        work->conversion.width = 3;
        work->conversion.height = 2;
        work->conversion.colourCount = 4;
        work->conversion.result = result;
        ASSERT_EQ(DitherToColours(work), 0);
        EXPECT_EQ(std::vector<uint8_t>(result, result + 6),
                  (std::vector<uint8_t>{0, 1, 2, 2, 2, 2}));
    }
}

// A cell that only diffused errors reach takes the colour nearest to its
// low corner among its region's candidates, as MapColourTable would have
// chosen, and keeps it for later pixels.
TEST_F(MedianCutSteps, DitherFindsColoursForCellsThePictureDidNotUse) {
    struct Case {
        const char *name;
        std::vector<std::array<uint8_t, 3>> palette;
        uint8_t pixel;
        uint8_t expected;
    };
    const Case cases[] = {
        // Bound 67 x 4 x 4 for colour 1: mixing 5-bit distances with 8-bit
        // bounds would stop the search before it and pick colour 0.
        {"outside the region but nearer", {{127, 127, 127}, {92, 92, 92}}, 96, 1},
        // From the pixel itself colour 0 would be nearer; the cache answers
        // for the whole cell 96 to 103.
        {"nearest to the corner", {{110, 110, 110}, {92, 92, 92}}, 103, 1},
        {"inside the region", {{0, 0, 0}, {100, 100, 100}, {255, 255, 255}}, 99, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForgetCells();
        SetPalette(c.palette);
        for (int32_t i = 0; i < HistogramCells; ++i)
            work->histogram[i] = -1;
        uint8_t source[3] = {c.pixel, c.pixel, c.pixel};
        uint8_t result = 0xFF;
        work->conversion.source = source;
        work->conversion.width = 1;
        work->conversion.height = 1;
        work->conversion.colourCount = int32_t(c.palette.size());
        work->conversion.result = &result;
        ASSERT_EQ(DitherToColours(work), 0);
        EXPECT_EQ(result, c.expected);
        int32_t cell = c.pixel >> 3;
        EXPECT_EQ(work->histogram[HistogramIndex(cell, cell, cell)], c.expected);
        EXPECT_NE(work->cellTable[(c.pixel >> 5) * 73], nullptr);
    }
}

TEST(MedianCut, RefusesAnUnusableConversion) {
    uint8_t source[6] = {1, 2, 3, 4, 5, 6}, result[2];
    ColourMaps maps(0x77);
    for (int32_t count : {0, -1, 257}) {
        EXPECT_EQ(MedianCut({source, 2, 1, count, maps.red, maps.green, maps.blue, result}), 1)
            << count;
    }
    EXPECT_EQ(MedianCut({source, 2, 1, 2, maps.red, maps.green, maps.blue, nullptr}), 1);
    EXPECT_EQ(maps.red[0], 0x77);
}

// Five colours asked to become two, worked through by hand: the first split
// is along red at the median, the new lower box becomes colour 0, and the
// error of +8 at the third pixel pushes the fourth from red 200 to 204.
TEST(MedianCut, WholeConversionOfASmallPicture) {
    TruePicture picture{5, 1, {0, 0, 0, 1, 0, 0, 8, 0, 0, 200, 0, 0, 248, 0, 0}};
    ColourMaps maps(0x33);
    PictureBuffer result =
        Convert24to8(picture.rgb.data(), 5, 1, 2, maps.red, maps.green, maps.blue);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(result.get(), result.get() + 5),
              (std::vector<uint8_t>{0, 0, 0, 1, 1}));
    const uint8_t expected[4][3] = {{0, 0, 0}, {128, 0, 0}, {0x33, 0x33, 0x33}, {0x33, 0x33, 0x33}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(maps.red[i], expected[i][0]) << i;
        EXPECT_EQ(maps.green[i], expected[i][1]) << i;
        EXPECT_EQ(maps.blue[i], expected[i][2]) << i;
    }
}

// More colours than asked, all in one histogram cell: one box that cannot be
// split, coloured at the cell's low corner.
TEST(MedianCut, ColoursOfOneCellGiveOnePaletteColour) {
    TruePicture picture{8, 1, {}};
    for (int i = 0; i < 8; ++i) {
        const uint8_t pixel[3] = {uint8_t(16 + i), uint8_t(47 - i), uint8_t(200 + (i * 3) % 8)};
        picture.rgb.insert(picture.rgb.end(), pixel, pixel + 3);
    }
    ColourMaps maps(0x55);
    PictureBuffer result =
        Convert24to8(picture.rgb.data(), 8, 1, 4, maps.red, maps.green, maps.blue);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(result.get(), result.get() + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(maps.red[0], 16);
    EXPECT_EQ(maps.green[0], 40);
    EXPECT_EQ(maps.blue[0], 200);
    for (int i = 1; i < 256; ++i)
        ASSERT_TRUE(maps.red[i] == 0x55 && maps.green[i] == 0x55 && maps.blue[i] == 0x55) << i;
}

// Every shape and count gives indices below the number of colours made; run
// under the address sanitizer this also checks every buffer bound.
TEST(MedianCut, AnyShapeAndCount) {
    const int32_t shapes[][2] = {{1, 1}, {1, 300}, {300, 1}, {2, 2}, {17, 13}, {64, 40}};
    for (const auto &shape : shapes)
        for (int32_t count : {1, 2, 3, 255, 256})
            for (int kind = 0; kind < 2; ++kind) {
                SCOPED_TRACE(testing::Message() << shape[0] << " x " << shape[1] << ", count "
                                                << count << (kind ? ", extremes" : ", noise"));
                TruePicture picture = NoisePicture(shape[0], shape[1], uint32_t(count + kind));
                if (kind == 1) // only 0 and 255: the largest errors, clamped
                    for (uint8_t &byte : picture.rgb)
                        byte = byte & 1 ? 255 : 0;
                ColourMaps maps(0x01); // an odd value no median-cut colour has
                PictureBuffer result = Convert24to8(picture.rgb.data(), shape[0], shape[1], count,
                                                    maps.red, maps.green, maps.blue);
                ASSERT_NE(result, nullptr);
                int32_t made = 0;
                while (made < 256 && (maps.red[made] != 0x01 || maps.green[made] != 0x01))
                    ++made;
                EXPECT_GE(made, 1);
                EXPECT_LE(made, count);
                for (int32_t i = 0; i < shape[0] * shape[1]; ++i)
                    ASSERT_LT(result[i], made) << i;
            }
}

// The reduction's output pinned as it was before its inner loops were
// rewritten for speed: palette and indices of a few kinds of picture, as
// checksums. The pictures are made here with integer arithmetic only, so
// that they stay the same whatever the fixtures or the maths library do.
namespace pinned {

struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

uint8_t Byte(int32_t value) {
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

TruePicture Make(int32_t width, int32_t height, const char *kind) {
    TruePicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    Random random{uint32_t(width * 7919 + height)};
    std::vector<std::array<uint8_t, 3>> colours(300);
    for (auto &colour : colours)
        colour = {uint8_t(random.Next()), uint8_t(random.Next()), uint8_t(random.Next())};
    const std::string k = kind;
    uint8_t *out = picture.rgb.data();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x, out += 3) {
            const int32_t grain = int32_t(random.Next() % 13) - 6;
            const int32_t u = x * 256 / width, v = y * 256 / height;
            if (k == "photo") {
                // Sky above, ground below, a round shape, grain.
                const int32_t dx = x - width / 3, dy = y - height / 2;
                const bool inside = dx * dx + dy * dy < width * height / 12;
                out[0] = Byte((inside ? 210 - u / 6 : 70 + v / 2 + u / 8) + grain);
                out[1] = Byte((inside ? 60 + v / 5 : 170 - v / 4 + (u * v) / 600) + grain);
                out[2] = Byte((inside ? 40 : 200 - v / 2 + u / 10) + grain);
            } else if (k == "grey") {
                const uint8_t level = Byte((u + v) / 2 + grain);
                out[0] = out[1] = out[2] = level;
            } else if (k == "few") {
                // 300 colours in blocks: more than 256, fewer than a photo.
                const auto &colour = colours[size_t((x / 4) * 31 + (y / 4) * 17) % colours.size()];
                out[0] = colour[0];
                out[1] = colour[1];
                out[2] = colour[2];
            } else { // "noise"
                out[0] = uint8_t(random.Next());
                out[1] = uint8_t(random.Next());
                out[2] = uint8_t(random.Next());
            }
        }
    return picture;
}

// FNV-1a over the 256 map entries of each colour and the indices.
uint64_t Checksum(const ColourMaps &maps, const uint8_t *indices, size_t count) {
    uint64_t hash = 14695981039346656037u;
    auto add = [&](const uint8_t *bytes, size_t n) {
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211u;
    };
    add(maps.red, 256);
    add(maps.green, 256);
    add(maps.blue, 256);
    add(indices, count);
    return hash;
}

} // namespace pinned

TEST(MedianCut, OutputStaysAsPinned) {
    struct Case {
        const char *kind;
        int32_t width, height, count;
        uint64_t checksum;
    };
    const Case cases[] = {
        {"photo", 640, 480, 256, 2310549788344811212u},
        {"photo", 333, 251, 16, 15307550603317556760u},
        {"photo", 1, 97, 256, 9031580158150167656u},
        {"grey", 300, 200, 256, 3856956849208853414u},
        {"grey", 301, 7, 5, 2658940926489115224u},
        {"few", 200, 160, 256, 232516179600513944u},
        {"few", 64, 64, 2, 4896042674007134224u},
        {"noise", 3, 2, 2, 5510010356235688607u},
        {"noise", 97, 61, 256, 17202486877154775263u},
        {"noise", 256, 256, 256, 3444872280541723527u},
    };
    for (const Case &c : cases) {
        const TruePicture picture = pinned::Make(c.width, c.height, c.kind);
        ColourMaps maps(0x01);
        PictureBuffer result = Convert24to8(picture.rgb.data(), c.width, c.height, c.count,
                                            maps.red, maps.green, maps.blue);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(pinned::Checksum(maps, result.get(), size_t(c.width) * c.height), c.checksum)
            << c.kind << " " << c.width << " x " << c.height << ", " << c.count << " colours";
    }
}

} // namespace
