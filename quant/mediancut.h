// Box median cut: chooses at most N palette colours for a true-colour
// picture, builds the nearest-colour cache over a 5-bit-per-channel
// histogram, and maps the picture to the palette with error diffusion.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/memory/picture_buffer.h"

// One conversion: what Convert24to8 was given and the result it fills.
struct ConversionState {
    const uint8_t *source; // width x height pixels of red, green, blue
    int32_t width;
    int32_t height;
    int32_t colourCount; // N, 1 to 256
    uint8_t *mapRed;     // the caller's 256-entry colour maps
    uint8_t *mapGreen;
    uint8_t *mapBlue;
    uint8_t *result; // width x height colour indices
};

constexpr int32_t HistogramCells = 32 * 32 * 32;

inline int32_t HistogramIndex(int32_t r5, int32_t g5, int32_t b5) {
    return r5 * 1024 + g5 * 32 + b5;
}

// A box of histogram cells, inclusive 5-bit bounds per channel.
struct ColourBox {
    ColourBox *next;
    ColourBox *prev;
    int32_t rmin, rmax;
    int32_t gmin, gmax;
    int32_t bmin, bmax;
    int32_t count; // pixels inside the box
};

// Candidate palette colours for one region of 32 x 32 x 32 colour values,
// with a lower bound of their distance to any point of the region, in
// ascending order of the bound.
struct CandidatePair {
    int32_t index;
    int32_t bound;
};

struct ColourCell {
    int32_t count;
    CandidatePair pairs[256];
};

constexpr int32_t ColourCellRegions = 8 * 8 * 8;

// The working state of one median cut, made by MedianCut (or by a test that
// drives the steps) and passed to each step.
struct MedianCutWork {
    ConversionState conversion = {};
    // One entry per cell of 5-bit red, green, blue. Pixel counts while the
    // palette is chosen; afterwards -1 (no colour chosen yet) or a palette
    // index.
    int32_t histogram[HistogramCells] = {};
    // Heads of the two box lists: boxes not yet used, and the palette's boxes.
    ColourBox *freeBoxes = nullptr;
    ColourBox *usedBoxes = nullptr;
    // One candidate list per region of colour space, null until the region
    // is first needed; freed with the work.
    MallocOwned<ColourCell> cellTable[ColourCellRegions];
    // Number of palette colours made (entries 0 to paletteSize - 1 of the maps).
    int32_t paletteSize = 0;
};

// Runs the whole reduction on a conversion. 0 when the result and maps are
// filled, 1 when working memory could not be had (or the conversion is
// unusable).
int MedianCut(const ConversionState &conversion);

// The steps of MedianCut, in the order in which they run.

// Links `count` boxes into the free list in array order; the used list empties.
void InitBoxLists(MedianCutWork *work, ColourBox *boxes, int32_t count);
// Moves the head of the free list to the head of the used list; null when
// the free list is empty.
ColourBox *UseFreeBox(MedianCutWork *work);

void BuildHistogram(MedianCutWork *work, ColourBox *box);
ColourBox *LargestBox(const MedianCutWork *work);
void SplitBox(MedianCutWork *work, ColourBox *box);
void ShrinkBox(const MedianCutWork *work, ColourBox *box);

struct BoxRgb {
    uint8_t red, green, blue;
};
BoxRgb BoxColour(const ColourBox *box);

// Builds the candidate list of the region holding the 8-bit colour
// (red, green, blue) and stores it in the work's cell table; null when out
// of memory.
ColourCell *BuildColourCell(MedianCutWork *work, int32_t red, int32_t green, int32_t blue);
// Turns the histogram into the nearest-colour cache; 1 when out of memory.
int MapColourTable(MedianCutWork *work);
// Error-diffusion part of the share m/16 of error e, rounded half away from zero.
int32_t DiffusedError(int32_t m, int32_t e);
// Maps the source into the result; 1 when out of memory.
int DitherToColours(MedianCutWork *work);
