#include "quant/mediancut.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

ConversionState Conversion = {};
int32_t BoxHistogram[HistogramCells];
ColourBox *FreeBoxes = nullptr;
ColourBox *UsedBoxes = nullptr;
ColourCell **ColourCellTable = nullptr;
int32_t PaletteSize = 0;

namespace {

constexpr int32_t FarDistance = 2000000000;

int32_t Distance(int32_t dRed, int32_t dGreen, int32_t dBlue) {
    return 20 * dRed * dRed + 39 * dGreen * dGreen + 8 * dBlue * dBlue;
}

// A box's bounds indexed by channel (0 red, 1 green, 2 blue), so that the
// split and shrink steps can treat the three channels alike.
struct Bounds {
    int32_t min[3];
    int32_t max[3];
};

Bounds BoundsOf(const ColourBox *box) {
    return {{box->rmin, box->gmin, box->bmin}, {box->rmax, box->gmax, box->bmax}};
}

void StoreBounds(ColourBox *box, const Bounds &bounds) {
    box->rmin = bounds.min[0];
    box->gmin = bounds.min[1];
    box->bmin = bounds.min[2];
    box->rmax = bounds.max[0];
    box->gmax = bounds.max[1];
    box->bmax = bounds.max[2];
}

bool InHistogram(const Bounds &bounds) {
    for (int c = 0; c < 3; ++c)
        if (bounds.min[c] < 0 || bounds.max[c] > 31 || bounds.min[c] > bounds.max[c]) return false;
    return true;
}

// Sum of the histogram entries whose channel `axis` equals v and whose other
// two channels lie within the bounds.
int32_t SliceCount(const Bounds &bounds, int axis, int32_t v) {
    Bounds slice = bounds;
    slice.min[axis] = v;
    slice.max[axis] = v;
    int32_t sum = 0;
    for (int32_t r = slice.min[0]; r <= slice.max[0]; ++r)
        for (int32_t g = slice.min[1]; g <= slice.max[1]; ++g) {
            const int32_t *row = &BoxHistogram[HistogramIndex(r, g, 0)];
            for (int32_t b = slice.min[2]; b <= slice.max[2]; ++b)
                sum += row[b];
        }
    return sum;
}

bool SliceHasPixels(const Bounds &bounds, int axis, int32_t v) {
    return SliceCount(bounds, axis, v) != 0;
}

int32_t Clamp255(int32_t value) {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// The nearest palette colour to (red, green, blue) among a cell's
// candidates. The walk stops at the first candidate whose lower bound is not
// below the best distance found; among equal distances the earlier pair wins.
int32_t NearestInCell(const ColourCell *cell, int32_t red, int32_t green, int32_t blue) {
    int32_t best = FarDistance;
    int32_t nearest = 0;
    for (int32_t i = 0; i < cell->count && cell->pairs[i].bound < best; ++i) {
        int32_t j = cell->pairs[i].index;
        int32_t d = Distance(Conversion.mapRed[j] - red, Conversion.mapGreen[j] - green,
                             Conversion.mapBlue[j] - blue);
        if (d < best) {
            best = d;
            nearest = j;
        }
    }
    return nearest;
}

// The cell of the region holding the 8-bit colour, built on first need.
ColourCell *CellFor(int32_t red, int32_t green, int32_t blue) {
    ColourCell *cell = ColourCellTable[(red >> 5) * 64 + (green >> 5) * 8 + (blue >> 5)];
    return cell != nullptr ? cell : BuildColourCell(red, green, blue);
}

void FreeColourCells() {
    if (ColourCellTable == nullptr) return;
    for (int32_t i = 0; i < ColourCellRegions; ++i)
        free(ColourCellTable[i]);
    free(ColourCellTable);
    ColourCellTable = nullptr;
}

bool ConversionUsable() {
    const ConversionState &c = Conversion;
    if (c.source == nullptr || c.result == nullptr || c.mapRed == nullptr ||
        c.mapGreen == nullptr || c.mapBlue == nullptr)
        return false;
    if (c.width <= 0 || c.height <= 0 || c.colourCount < 1 || c.colourCount > 256) return false;
    return int64_t{c.width} * c.height * 3 <= INT32_MAX;
}

void CopyRow(int32_t *line, int32_t y) {
    const uint8_t *row = Conversion.source + size_t(y) * size_t(Conversion.width) * 3;
    for (size_t i = 0; i < size_t(Conversion.width) * 3; ++i)
        line[i] = row[i];
}

} // namespace

void InitBoxLists(ColourBox *boxes, int32_t count) {
    UsedBoxes = nullptr;
    FreeBoxes = count > 0 ? boxes : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        boxes[i].prev = i > 0 ? &boxes[i - 1] : nullptr;
        boxes[i].next = i + 1 < count ? &boxes[i + 1] : nullptr;
    }
}

ColourBox *UseFreeBox() {
    ColourBox *box = FreeBoxes;
    if (box == nullptr) return nullptr;
    FreeBoxes = box->next;
    if (FreeBoxes != nullptr) FreeBoxes->prev = nullptr;
    box->prev = nullptr;
    box->next = UsedBoxes;
    if (UsedBoxes != nullptr) UsedBoxes->prev = box;
    UsedBoxes = box;
    return box;
}

void BuildHistogram(ColourBox *box) {
    box->rmin = box->gmin = box->bmin = 999;
    box->rmax = box->gmax = box->bmax = -1;
    box->count = Conversion.width * Conversion.height;
    memset(BoxHistogram, 0, sizeof BoxHistogram);

    const uint8_t *pixel = Conversion.source;
    size_t pixels = size_t(Conversion.width) * size_t(Conversion.height);
    for (size_t i = 0; i < pixels; ++i, pixel += 3) {
        int32_t r5 = pixel[0] >> 3, g5 = pixel[1] >> 3, b5 = pixel[2] >> 3;
        if (r5 < box->rmin) box->rmin = r5;
        if (r5 > box->rmax) box->rmax = r5;
        if (g5 < box->gmin) box->gmin = g5;
        if (g5 > box->gmax) box->gmax = g5;
        if (b5 < box->bmin) box->bmin = b5;
        if (b5 > box->bmax) box->bmax = b5;
        ++BoxHistogram[HistogramIndex(r5, g5, b5)];
    }
}

ColourBox *LargestBox() {
    ColourBox *largest = nullptr;
    int32_t largestCount = -1;
    for (ColourBox *box = UsedBoxes; box != nullptr; box = box->next) {
        bool splittable = box->rmax > box->rmin || box->gmax > box->gmin || box->bmax > box->bmin;
        if (splittable && box->count > largestCount) {
            largest = box;
            largestCount = box->count;
        }
    }
    return largest;
}

void SplitBox(ColourBox *box) {
    Bounds bounds = BoundsOf(box);
    if (!InHistogram(bounds)) return;
    int32_t redSpan = bounds.max[0] - bounds.min[0];
    int32_t greenSpan = bounds.max[1] - bounds.min[1];
    int32_t blueSpan = bounds.max[2] - bounds.min[2];
    int axis = 2;
    if (redSpan >= greenSpan && redSpan >= blueSpan)
        axis = 0;
    else if (greenSpan >= blueSpan)
        axis = 1;
    int32_t lo = bounds.min[axis], hi = bounds.max[axis];
    if (hi <= lo) return; // a single cell cannot be split

    int32_t slices[32];
    for (int32_t v = lo; v <= hi; ++v)
        slices[v] = SliceCount(bounds, axis, v);

    // The median slice: the first at which the running sum reaches half the
    // count. The lower part always keeps at least the first slice.
    int32_t half = box->count / 2;
    int32_t split = hi;
    int32_t running = 0;
    for (int32_t v = lo; v <= hi; ++v) {
        running += slices[v];
        if (running >= half) {
            split = v;
            break;
        }
    }
    if (split == lo) split = lo + 1;

    ColourBox *lower = UseFreeBox();
    if (lower == nullptr) return;
    int32_t lowerCount = 0, upperCount = 0;
    for (int32_t v = lo; v <= hi; ++v)
        (v < split ? lowerCount : upperCount) += slices[v];

    Bounds lowerBounds = bounds;
    lowerBounds.max[axis] = split - 1;
    StoreBounds(lower, lowerBounds);
    lower->count = lowerCount;
    bounds.min[axis] = split;
    StoreBounds(box, bounds);
    box->count = upperCount;

    ShrinkBox(lower);
    ShrinkBox(box);
}

void ShrinkBox(ColourBox *box) {
    Bounds bounds = BoundsOf(box);
    if (!InHistogram(bounds)) return;
    // Channel by channel, each scan using the bounds already tightened. A
    // box without pixels keeps its bounds.
    for (int axis = 0; axis < 3; ++axis) {
        int32_t &lo = bounds.min[axis];
        int32_t &hi = bounds.max[axis];
        if (hi > lo) {
            for (int32_t v = lo; v <= hi; ++v)
                if (SliceHasPixels(bounds, axis, v)) {
                    lo = v;
                    break;
                }
        }
        if (hi > lo) {
            for (int32_t v = hi; v >= lo; --v)
                if (SliceHasPixels(bounds, axis, v)) {
                    hi = v;
                    break;
                }
        }
    }
    StoreBounds(box, bounds);
}

BoxRgb BoxColour(const ColourBox *box) {
    // The centre of the box's low cell corners: 8 x (min + max) / 2.
    return {uint8_t(4 * (box->rmin + box->rmax)), uint8_t(4 * (box->gmin + box->gmax)),
            uint8_t(4 * (box->bmin + box->bmax))};
}

ColourCell *BuildColourCell(int32_t red, int32_t green, int32_t blue) {
    red = Clamp255(red);
    green = Clamp255(green);
    blue = Clamp255(blue);
    int32_t region = (red >> 5) * 64 + (green >> 5) * 8 + (blue >> 5);
    int32_t lowRed = red & ~31, lowGreen = green & ~31, lowBlue = blue & ~31;

    auto *cell = static_cast<ColourCell *>(malloc(sizeof(ColourCell)));
    if (cell == nullptr) return nullptr;
    free(ColourCellTable[region]);
    ColourCellTable[region] = cell;
    cell->count = 0;

    const uint8_t *mapRed = Conversion.mapRed;
    const uint8_t *mapGreen = Conversion.mapGreen;
    const uint8_t *mapBlue = Conversion.mapBlue;
    int32_t colours = PaletteSize < 256 ? PaletteSize : 256;
    auto inRegion = [&](int32_t j) {
        return (mapRed[j] & ~31) == lowRed && (mapGreen[j] & ~31) == lowGreen &&
               (mapBlue[j] & ~31) == lowBlue;
    };

    // Colours inside the region are always candidates. best becomes the
    // smallest, over them, of the distance to the region's farthest corner:
    // no colour farther than that from the whole region can be nearest.
    int32_t best = FarDistance;
    for (int32_t j = 0; j < colours; ++j) {
        if (!inRegion(j)) continue;
        cell->pairs[cell->count++] = {j, 0};
        auto farEdge = [](int32_t t) { return t < 16 ? 31 - t : t; };
        int32_t d = Distance(farEdge(mapRed[j] - lowRed), farEdge(mapGreen[j] - lowGreen),
                             farEdge(mapBlue[j] - lowBlue));
        if (d < best) best = d;
    }
    for (int32_t j = 0; j < colours; ++j) {
        if (inRegion(j)) continue;
        auto toRegion = [](int32_t value, int32_t low) {
            if (low - value > 0) return low - value;
            if (value - (low + 31) > 0) return value - (low + 31);
            return 0;
        };
        int32_t d = Distance(toRegion(mapRed[j], lowRed), toRegion(mapGreen[j], lowGreen),
                             toRegion(mapBlue[j], lowBlue));
        if (d < best) cell->pairs[cell->count++] = {j, d};
    }

    // Ascending bounds; equal bounds keep their order (a stable sort gives
    // the same order as exchanging neighbours would).
    std::stable_sort(
        cell->pairs, cell->pairs + cell->count,
        [](const CandidatePair &a, const CandidatePair &b) { return a.bound < b.bound; });
    return cell;
}

int MapColourTable() {
    if (ColourCellTable == nullptr || PaletteSize < 1) return 1;
    for (int32_t r5 = 0; r5 < 32; ++r5)
        for (int32_t g5 = 0; g5 < 32; ++g5)
            for (int32_t b5 = 0; b5 < 32; ++b5) {
                int32_t &entry = BoxHistogram[HistogramIndex(r5, g5, b5)];
                if (entry == 0) {
                    entry = -1;
                    continue;
                }
                ColourCell *cell = CellFor(r5 * 8, g5 * 8, b5 * 8);
                if (cell == nullptr) return 1;
                // Measured from the cell's low corner.
                entry = NearestInCell(cell, r5 * 8, g5 * 8, b5 * 8);
            }
    return 0;
}

int32_t DiffusedError(int32_t m, int32_t e) {
    return e >= 0 ? (m * e + 8) / 16 : (m * e - 8) / 16;
}

int DitherToColours() {
    if (ColourCellTable == nullptr || PaletteSize < 1 || !ConversionUsable()) return 1;
    const int32_t width = Conversion.width;
    const int32_t height = Conversion.height;
    const size_t lineValues = size_t(width) * 3;
    auto *current = static_cast<int32_t *>(malloc(lineValues * sizeof(int32_t)));
    auto *below = static_cast<int32_t *>(malloc(lineValues * sizeof(int32_t)));
    if (current == nullptr || below == nullptr) {
        free(current);
        free(below);
        return 1;
    }

    const uint8_t *mapRed = Conversion.mapRed;
    const uint8_t *mapGreen = Conversion.mapGreen;
    const uint8_t *mapBlue = Conversion.mapBlue;
    CopyRow(below, 0);
    for (int32_t y = 0; y < height; ++y) {
        std::swap(current, below);
        const bool lastRow = y + 1 == height;
        if (!lastRow) CopyRow(below, y + 1);
        uint8_t *out = Conversion.result + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            int32_t *here = &current[size_t(x) * 3];
            int32_t r = Clamp255(here[0]), g = Clamp255(here[1]), b = Clamp255(here[2]);
            int32_t &entry = BoxHistogram[HistogramIndex(r >> 3, g >> 3, b >> 3)];
            if (entry < 0 || entry >= PaletteSize) {
                // A cell that only diffused errors reach: search its region's
                // candidates from the cell's low corner, as for the cells of
                // the picture, and keep the answer for later pixels.
                ColourCell *cell = CellFor(r, g, b);
                if (cell == nullptr) {
                    free(current);
                    free(below);
                    return 1;
                }
                entry = NearestInCell(cell, r & ~7, g & ~7, b & ~7);
            }
            const int32_t k = entry;
            out[x] = uint8_t(k);

            const int32_t errors[3] = {r - mapRed[k], g - mapGreen[k], b - mapBlue[k]};
            for (int c = 0; c < 3; ++c) {
                const int32_t e = errors[c];
                if (x + 1 < width) here[3 + c] += DiffusedError(7, e);
                if (lastRow) continue;
                int32_t *under = &below[size_t(x) * 3 + c];
                if (x > 0) under[-3] += DiffusedError(3, e);
                under[0] += DiffusedError(5, e);
                if (x + 1 < width) under[3] += DiffusedError(1, e);
            }
        }
    }
    free(current);
    free(below);
    return 0;
}

int MedianCut() {
    if (!ConversionUsable()) return 1;
    const int32_t colours = Conversion.colourCount;
    auto *boxes = static_cast<ColourBox *>(malloc(sizeof(ColourBox) * size_t(colours)));
    if (boxes == nullptr) return 1;
    InitBoxLists(boxes, colours);
    BuildHistogram(UseFreeBox());
    while (FreeBoxes != nullptr) {
        ColourBox *largest = LargestBox();
        if (largest == nullptr) break;
        SplitBox(largest);
    }

    // The palette lists the most recently created box first.
    int32_t made = 0;
    for (ColourBox *box = UsedBoxes; box != nullptr && made < colours; box = box->next, ++made) {
        BoxRgb colour = BoxColour(box);
        Conversion.mapRed[made] = colour.red;
        Conversion.mapGreen[made] = colour.green;
        Conversion.mapBlue[made] = colour.blue;
    }
    PaletteSize = made;
    free(boxes);
    FreeBoxes = UsedBoxes = nullptr;

    ColourCellTable = static_cast<ColourCell **>(calloc(ColourCellRegions, sizeof(ColourCell *)));
    if (ColourCellTable == nullptr) return 1;
    int status = MapColourTable();
    if (status == 0) status = DitherToColours();
    FreeColourCells();
    return status;
}
