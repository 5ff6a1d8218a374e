// Box median cut: chooses at most N palette colours for a true-colour
// picture, builds the nearest-colour cache over a 5-bit-per-channel
// histogram, and maps the picture to the palette with error diffusion.
#pragma once

#include <cstdint>

// The conversion in progress, set up by Convert24to8 and read by MedianCut.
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

extern ConversionState Conversion;

// One entry per cell of 5-bit red, green, blue. Pixel counts while the
// palette is chosen; afterwards -1 (no colour chosen yet) or a palette index.
constexpr int32_t HistogramCells = 32 * 32 * 32;
extern int32_t BoxHistogram[HistogramCells];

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

// Heads of the two box lists: boxes not yet used, and the palette's boxes.
extern ColourBox *FreeBoxes;
extern ColourBox *UsedBoxes;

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

// ColourCellRegions cell pointers, null until a region is first needed.
extern ColourCell **ColourCellTable;

// Number of palette colours made (entries 0 to PaletteSize - 1 of the maps).
extern int32_t PaletteSize;

// Runs the whole reduction on Conversion. 0 when the result and maps are
// filled, 1 when working memory could not be had (or the state is unusable).
int MedianCut();

// The steps of MedianCut, in the order in which they run.

// Links `count` boxes into the free list in array order; the used list empties.
void InitBoxLists(ColourBox *boxes, int32_t count);
// Moves the head of the free list to the head of the used list; null when
// the free list is empty.
ColourBox *UseFreeBox();

void BuildHistogram(ColourBox *box);
ColourBox *LargestBox();
void SplitBox(ColourBox *box);
void ShrinkBox(ColourBox *box);

struct BoxRgb {
    uint8_t red, green, blue;
};
BoxRgb BoxColour(const ColourBox *box);

// Builds the candidate list of the region holding the 8-bit colour
// (red, green, blue) and stores it in ColourCellTable; null when out of memory.
ColourCell *BuildColourCell(int32_t red, int32_t green, int32_t blue);
// Turns the histogram into the nearest-colour cache; 1 when out of memory.
int MapColourTable();
// Error-diffusion part of the share m/16 of error e, rounded half away from zero.
int32_t DiffusedError(int32_t m, int32_t e);
// Maps the source into the result; 1 when out of memory.
int DitherToColours();
