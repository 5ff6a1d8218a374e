#include "quant/mediancut.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
int32_t SliceCount(const int32_t *histogram, const Bounds &bounds, int axis, int32_t v) {
    Bounds slice = bounds;
    slice.min[axis] = v;
    slice.max[axis] = v;
    int32_t sum = 0;
    for (int32_t r = slice.min[0]; r <= slice.max[0]; ++r)
        for (int32_t g = slice.min[1]; g <= slice.max[1]; ++g) {
            const int32_t *row = &histogram[HistogramIndex(r, g, 0)];
            for (int32_t b = slice.min[2]; b <= slice.max[2]; ++b)
                sum += row[b];
        }
    return sum;
}

bool SliceHasPixels(const int32_t *histogram, const Bounds &bounds, int axis, int32_t v) {
    return SliceCount(histogram, bounds, axis, v) != 0;
}

int32_t Clamp255(int32_t value) {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// The nearest palette colour to (red, green, blue) among a cell's
// candidates. The walk stops at the first candidate whose lower bound is not
// below the best distance found; among equal distances the earlier pair wins.
int32_t NearestInCell(const ConversionState &conversion, const ColourCell *cell, int32_t red,
                      int32_t green, int32_t blue) {
    int32_t best = FarDistance;
    int32_t nearest = 0;
    for (int32_t i = 0; i < cell->count && cell->pairs[i].bound < best; ++i) {
        int32_t j = cell->pairs[i].index;
        int32_t d = Distance(conversion.mapRed[j] - red, conversion.mapGreen[j] - green,
                             conversion.mapBlue[j] - blue);
        if (d < best) {
            best = d;
            nearest = j;
        }
    }
    return nearest;
}

// The cell of the region holding the 8-bit colour, built on first need.
ColourCell *CellFor(MedianCutWork *work, int32_t red, int32_t green, int32_t blue) {
    ColourCell *cell = work->cellTable[(red >> 5) * 64 + (green >> 5) * 8 + (blue >> 5)].get();
    return cell != nullptr ? cell : BuildColourCell(work, red, green, blue);
}

bool ConversionUsable(const ConversionState &c) {
    if (c.source == nullptr || c.result == nullptr || c.mapRed == nullptr ||
        c.mapGreen == nullptr || c.mapBlue == nullptr)
        return false;
    if (c.width <= 0 || c.height <= 0 || c.colourCount < 1 || c.colourCount > 256) return false;
    return int64_t{c.width} * c.height * 3 <= INT32_MAX;
}

// Red, green, blue and one unused lane, so that the dithering loop works on
// the three channels of a pixel at once.
using ChannelValues = int32_t __attribute__((vector_size(16)));

// F(m, e) of each channel, given e's sign mask (0 or -1 per lane). An
// arithmetic shift rounds down, so m x e + 8 >> 4 rounds halves up; for a
// negative e one less rounds them down, away from zero, as F does.
template <int32_t m> ChannelValues Share(ChannelValues error, ChannelValues sign) {
    return (error * m + 8 + sign) >> 4;
}

// A pixel's value clamped to 0 to 255 in each channel, and the same three
// bytes packed as red | green << 8 | blue << 16.
struct ClampedPixel {
    ChannelValues value;
    uint32_t packed;
};

inline ClampedPixel Clamp(ChannelValues value) {
#if defined(__SSE2__)
    // Saturating packs to 16 and then to unsigned 8 bits clamp all lanes at
    // once. The values stay far inside 16 bits: a source byte plus shares of
    // errors of at most 255, 7/16 from the left and 9/16 from above.
    const __m128i words = _mm_packs_epi32(__m128i(value), __m128i(value));
    const __m128i bytes = _mm_packus_epi16(words, words);
    const __m128i zero = _mm_setzero_si128();
    return {ChannelValues(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)),
            uint32_t(_mm_cvtsi128_si32(bytes))};
#else
    value &= ~(value >> 31); // below 0: 0
    const ChannelValues over = value > 255;
    value = (value & ~over) | (ChannelValues{255, 255, 255, 255} & over);
    return {value, uint32_t(value[0]) | uint32_t(value[1]) << 8 | uint32_t(value[2]) << 16};
#endif
}

// The histogram cell of a packed pixel.
inline uint32_t CellOfPacked(uint32_t rgb) {
    return ((rgb & 0xF8) << 7) | ((rgb >> 6) & 0x3E0) | ((rgb >> 19) & 0x1F);
}

// One row of the source widened to four lanes a pixel.
void WidenRow(const uint8_t *row, int32_t width, ChannelValues *into) {
    for (int32_t x = 0; x < width; ++x, row += 3)
        into[x] = ChannelValues{row[0], row[1], row[2], 0};
}

} // namespace

void InitBoxLists(MedianCutWork *work, ColourBox *boxes, int32_t count) {
    work->usedBoxes = nullptr;
    work->freeBoxes = count > 0 ? boxes : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        boxes[i].prev = i > 0 ? &boxes[i - 1] : nullptr;
        boxes[i].next = i + 1 < count ? &boxes[i + 1] : nullptr;
    }
}

ColourBox *UseFreeBox(MedianCutWork *work) {
    ColourBox *box = work->freeBoxes;
    if (box == nullptr) return nullptr;
    work->freeBoxes = box->next;
    if (work->freeBoxes != nullptr) work->freeBoxes->prev = nullptr;
    box->prev = nullptr;
    box->next = work->usedBoxes;
    if (work->usedBoxes != nullptr) work->usedBoxes->prev = box;
    work->usedBoxes = box;
    return box;
}

void BuildHistogram(MedianCutWork *work, ColourBox *box) {
    const ConversionState &conversion = work->conversion;
    int32_t *const histogram = work->histogram;
    box->count = conversion.width * conversion.height;
    memset(histogram, 0, sizeof work->histogram);

    // Two pixels a step: neighbours often share a cell, and one increment
    // for both saves the second waiting for the first.
    const size_t pixels = size_t(conversion.width) * size_t(conversion.height);
    const uint8_t *pixel = conversion.source;
    auto cellOf = [](const uint8_t *p) {
        return (uint32_t(p[0] & 0xF8) << 7) | (uint32_t(p[1] & 0xF8) << 2) | uint32_t(p[2] >> 3);
    };
    size_t i = 0;
    for (; i + 2 <= pixels; i += 2, pixel += 6) {
        const uint32_t first = cellOf(pixel), second = cellOf(pixel + 3);
        if (first == second) {
            histogram[first] += 2;
        } else {
            ++histogram[first];
            ++histogram[second];
        }
    }
    if (i < pixels) ++histogram[cellOf(pixel)];

    // The box's bounds are those of the occupied cells.
    box->rmin = box->gmin = box->bmin = 999;
    box->rmax = box->gmax = box->bmax = -1;
    for (int32_t cell = 0; cell < HistogramCells; ++cell) {
        if (histogram[cell] == 0) continue;
        const int32_t r5 = cell >> 10, g5 = (cell >> 5) & 31, b5 = cell & 31;
        box->rmin = std::min(box->rmin, r5);
        box->rmax = std::max(box->rmax, r5);
        box->gmin = std::min(box->gmin, g5);
        box->gmax = std::max(box->gmax, g5);
        box->bmin = std::min(box->bmin, b5);
        box->bmax = std::max(box->bmax, b5);
    }
}

ColourBox *LargestBox(const MedianCutWork *work) {
    ColourBox *largest = nullptr;
    int32_t largestCount = -1;
    for (ColourBox *box = work->usedBoxes; box != nullptr; box = box->next) {
        bool splittable = box->rmax > box->rmin || box->gmax > box->gmin || box->bmax > box->bmin;
        if (splittable && box->count > largestCount) {
            largest = box;
            largestCount = box->count;
        }
    }
    return largest;
}

void SplitBox(MedianCutWork *work, ColourBox *box) {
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
        slices[v] = SliceCount(work->histogram, bounds, axis, v);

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

    ColourBox *lower = UseFreeBox(work);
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

    ShrinkBox(work, lower);
    ShrinkBox(work, box);
}

void ShrinkBox(const MedianCutWork *work, ColourBox *box) {
    Bounds bounds = BoundsOf(box);
    if (!InHistogram(bounds)) return;
    // Channel by channel, each scan using the bounds already tightened. A
    // box without pixels keeps its bounds.
    for (int axis = 0; axis < 3; ++axis) {
        int32_t &lo = bounds.min[axis];
        int32_t &hi = bounds.max[axis];
        if (hi > lo) {
            for (int32_t v = lo; v <= hi; ++v)
                if (SliceHasPixels(work->histogram, bounds, axis, v)) {
                    lo = v;
                    break;
                }
        }
        if (hi > lo) {
            for (int32_t v = hi; v >= lo; --v)
                if (SliceHasPixels(work->histogram, bounds, axis, v)) {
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

ColourCell *BuildColourCell(MedianCutWork *work, int32_t red, int32_t green, int32_t blue) {
    red = Clamp255(red);
    green = Clamp255(green);
    blue = Clamp255(blue);
    int32_t region = (red >> 5) * 64 + (green >> 5) * 8 + (blue >> 5);
    int32_t lowRed = red & ~31, lowGreen = green & ~31, lowBlue = blue & ~31;

    auto *cell = static_cast<ColourCell *>(malloc(sizeof(ColourCell)));
    if (cell == nullptr) return nullptr;
    work->cellTable[region].reset(cell);
    cell->count = 0;

    const uint8_t *mapRed = work->conversion.mapRed;
    const uint8_t *mapGreen = work->conversion.mapGreen;
    const uint8_t *mapBlue = work->conversion.mapBlue;
    int32_t colours = work->paletteSize < 256 ? work->paletteSize : 256;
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

int MapColourTable(MedianCutWork *work) {
    if (work->paletteSize < 1) return 1;
    for (int32_t r5 = 0; r5 < 32; ++r5)
        for (int32_t g5 = 0; g5 < 32; ++g5)
            for (int32_t b5 = 0; b5 < 32; ++b5) {
                int32_t &entry = work->histogram[HistogramIndex(r5, g5, b5)];
                if (entry == 0) {
                    entry = -1;
                    continue;
                }
                ColourCell *cell = CellFor(work, r5 * 8, g5 * 8, b5 * 8);
                if (cell == nullptr) return 1;
                // Measured from the cell's low corner.
                entry = NearestInCell(work->conversion, cell, r5 * 8, g5 * 8, b5 * 8);
            }
    return 0;
}

int32_t DiffusedError(int32_t m, int32_t e) {
    return e >= 0 ? (m * e + 8) / 16 : (m * e - 8) / 16;
}

namespace {

// One row being mapped: its values (source plus the errors from the row
// above), the next row's values that it diffuses into, its result row, and
// the shares it carries from pixel to pixel.
struct DitherRow {
    const ChannelValues *values;
    ChannelValues *below;
    uint8_t *out;
    ChannelValues right, belowPrevious, belowHere;
};

// The palette widened to four lanes a colour.
struct WidePalette {
    ChannelValues colours[256];
};

// Maps pixel x of a row and diffuses its error: the share right is
// carried, and the pixel below-left of x gets all its shares at once. False
// when a cell's candidate list could not be allocated.
inline bool DitherPixel(MedianCutWork *work, int32_t paletteSize, const WidePalette &palette,
                        DitherRow &row, int32_t x) {
    const ClampedPixel pixel = Clamp(row.values[x] + row.right);
    int32_t &entry = work->histogram[CellOfPacked(pixel.packed)];
    if (uint32_t(entry) >= uint32_t(paletteSize)) [[unlikely]] {
        // A cell that only diffused errors reach: search its region's
        // candidates from the cell's low corner, as for the cells of the
        // picture, and keep the answer for later pixels.
        const int32_t r = pixel.value[0], g = pixel.value[1], b = pixel.value[2];
        ColourCell *cell = CellFor(work, r, g, b);
        if (cell == nullptr) return false;
        entry = NearestInCell(work->conversion, cell, r & ~7, g & ~7, b & ~7);
    }
    const int32_t k = entry;
    row.out[x] = uint8_t(k);

    const ChannelValues error = pixel.value - palette.colours[k];
    const ChannelValues sign = error >> 31;
    row.right = Share<7>(error, sign);
    row.below[x - 1] += row.belowPrevious + Share<3>(error, sign);
    row.belowPrevious = row.belowHere + Share<5>(error, sign);
    row.belowHere = Share<1>(error, sign);
    return true;
}

// The last pixel's shares below and below-right: the first goes to the
// row's last pixel below, the second would fall outside.
void FinishRow(DitherRow &row, int32_t width) {
    row.below[width - 1] += row.belowPrevious;
}

DitherRow StartRow(const ConversionState &conversion, const ChannelValues *values,
                   ChannelValues *below, int32_t y) {
    DitherRow row;
    row.values = values;
    row.below = below;
    row.out = conversion.result + size_t(y) * size_t(conversion.width);
    row.right = row.belowPrevious = row.belowHere = ChannelValues{};
    return row;
}

// How far each row of a group runs behind the row above it, in pixels: a
// pixel receives from the row above the shares of the pixels above-left,
// above and above-right, so the row above must be one pixel ahead; one more
// keeps the two rows' work apart.
constexpr int32_t RowLag = 2;
// Rows mapped together: two overlap well; more gained nothing measurable.
constexpr int DitherGroupRows = 2;

// Maps rows y to y + Rows - 1 together, each RowLag pixels behind the one
// above. line[i] holds the values of row y + i (row y's complete, the
// others' still receiving), line[Rows] the row below the group. The rows'
// work per pixel is independent, so the processor overlaps it; each row is
// still mapped left to right from the same values as one at a time, and a
// cell's cached colour does not depend on which pixel first asked for it.
template <int Rows>
bool DitherGroup(MedianCutWork *work, int32_t paletteSize, const WidePalette &palette,
                 ChannelValues *const *line, int32_t y) {
    const int32_t width = work->conversion.width;
    DitherRow rows[Rows];
#pragma GCC unroll 4
    for (int i = 0; i < Rows; ++i)
        rows[i] = StartRow(work->conversion, line[i], line[i + 1], y + i);
    // Steps every row that has a pixel at column x, finishing a row after
    // its last pixel.
    auto guarded = [&](int32_t x) {
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i) {
            const int32_t column = x - RowLag * i;
            if (column < 0 || column >= width) continue;
            if (!DitherPixel(work, paletteSize, palette, rows[i], column)) return false;
            if (column == width - 1) FinishRow(rows[i], width);
        }
        return true;
    };
    const int32_t allRowsFrom = RowLag * (Rows - 1);
    const int32_t end = width + RowLag * (Rows - 1);
    if (allRowsFrom >= width) {
        for (int32_t x = 0; x < end; ++x)
            if (!guarded(x)) return false;
        return true;
    }
    for (int32_t x = 0; x < allRowsFrom; ++x)
        if (!guarded(x)) return false;
    for (int32_t x = allRowsFrom; x < width; ++x) {
        bool mapped = true;
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i)
            mapped &= DitherPixel(work, paletteSize, palette, rows[i], x - RowLag * i);
        if (!mapped) return false;
    }
    FinishRow(rows[0], width);
    for (int32_t x = width; x < end; ++x)
        if (!guarded(x)) return false;
    return true;
}

} // namespace

int DitherToColours(MedianCutWork *work) {
    const ConversionState &conversion = work->conversion;
    const int32_t paletteSize = work->paletteSize;
    if (paletteSize < 1 || !ConversionUsable(conversion)) return 1;
    const int32_t width = conversion.width;
    const int32_t height = conversion.height;
    const size_t rowBytes = size_t(width) * 3;
    // Rows of pixel values, each the source widened plus the errors diffused
    // into it: those of a group and the row below it. One pixel more at each
    // end takes the first pixel's share below-left and the last pixel's
    // below-right, which are never read, so the loop needs no tests for the
    // row's ends.
    constexpr int GroupRows = DitherGroupRows;
    const size_t linePixels = size_t(width) + 2;
    MallocOwned<ChannelValues[]> lines[GroupRows + 1];
    ChannelValues *line[GroupRows + 1];
    for (int i = 0; i <= GroupRows; ++i) {
        lines[i].reset(
            static_cast<ChannelValues *>(aligned_alloc(16, linePixels * sizeof(ChannelValues))));
        if (lines[i] == nullptr) return 1;
        memset(lines[i].get(), 0, linePixels * sizeof(ChannelValues));
        line[i] = lines[i].get() + 1;
    }
    WidePalette palette;
    for (int32_t j = 0; j < 256; ++j)
        palette.colours[j] =
            ChannelValues{conversion.mapRed[j], conversion.mapGreen[j], conversion.mapBlue[j], 0};
    auto widen = [&](int32_t y, ChannelValues *into) {
        if (y < height) WidenRow(conversion.source + size_t(y) * rowBytes, width, into);
    };

    for (int i = 0; i < GroupRows; ++i)
        widen(i, line[i]);
    int32_t y = 0;
    for (; y + GroupRows <= height; y += GroupRows) {
        widen(y + GroupRows, line[GroupRows]);
        if (!DitherGroup<GroupRows>(work, paletteSize, palette, line, y)) return 1;
        // The row below the group has all it receives and leads the next group.
        std::rotate(line, line + GroupRows, line + GroupRows + 1);
        for (int i = 1; i < GroupRows; ++i)
            widen(y + GroupRows + i, line[i]);
    }
    for (; y < height; ++y) { // the rows left over, one at a time
        widen(y + 1, line[1]);
        if (!DitherGroup<1>(work, paletteSize, palette, line, y)) return 1;
        std::swap(line[0], line[1]);
    }
    return 0;
}

int MedianCut(const ConversionState &conversion) {
    if (!ConversionUsable(conversion)) return 1;
    const int32_t colours = conversion.colourCount;
    // The work holds a histogram of 32,768 counters: from the heap, not the stack.
    std::unique_ptr<MedianCutWork> work(new (std::nothrow) MedianCutWork());
    MallocOwned<ColourBox[]> boxes(
        static_cast<ColourBox *>(malloc(sizeof(ColourBox) * size_t(colours))));
    if (work == nullptr || boxes == nullptr) return 1;
    work->conversion = conversion;
    InitBoxLists(work.get(), boxes.get(), colours);
    BuildHistogram(work.get(), UseFreeBox(work.get()));
    while (work->freeBoxes != nullptr) {
        ColourBox *largest = LargestBox(work.get());
        if (largest == nullptr) break;
        SplitBox(work.get(), largest);
    }

    // The palette lists the most recently created box first.
    int32_t made = 0;
    for (ColourBox *box = work->usedBoxes; box != nullptr && made < colours;
         box = box->next, ++made) {
        BoxRgb colour = BoxColour(box);
        conversion.mapRed[made] = colour.red;
        conversion.mapGreen[made] = colour.green;
        conversion.mapBlue[made] = colour.blue;
    }
    work->paletteSize = made;
    boxes.reset();
    work->freeBoxes = work->usedBoxes = nullptr;

    int status = MapColourTable(work.get());
    if (status == 0) status = DitherToColours(work.get());
    return status;
}
