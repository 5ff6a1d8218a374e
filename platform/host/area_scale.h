// Scaling a picture by area: each target pixel is the average of the source
// pixels it covers, weighted by how much of each it covers. Any region of
// the target can be made on its own and equals the same region of the whole,
// so that a picture can be scaled piece by piece.
#pragma once

#include <cstdint>
#include <vector>

// For one axis, the source pixels each target pixel covers and their
// weights; the weights of a target pixel add up to `total`.
struct AreaScaleAxis {
    int source = 0, target = 0;
    uint32_t total = 0;
    std::vector<int32_t> first;    // first source pixel of each target pixel
    std::vector<uint32_t> start;   // where its weights begin in `weights`
    std::vector<uint32_t> weights; // the weights, target pixel by target pixel
    // The weights of target pixel i: weights[start[i]] .. weights[start[i + 1] - 1].
};

// The axis from source to target pixels (both at least 1).
AreaScaleAxis AreaScaleAxisFor(int source, int target);

// The source pixels that target pixels [from, to) read: [*first, *end).
void AreaScaleSourceSpan(const AreaScaleAxis &axis, int from, int to, int *first, int *end);

// Writes the target region of columns [x, x + width) and rows [y, y + height)
// to dst (dstPitch pixels a row), from the 0xAARRGGBB source of srcPitch
// pixels a row; alpha is made opaque.
void AreaScaleRegion(const uint32_t *src, int srcPitch, const AreaScaleAxis &columns,
                     const AreaScaleAxis &rows, int x, int y, int width, int height, uint32_t *dst,
                     int dstPitch);
