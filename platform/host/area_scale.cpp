/*
 * Scales pictures by area in two steps. AreaScaleAxisFor works out, once per axis, which source
 * pixels each target pixel covers and with what integer weights; AreaScaleRegion then combines a
 * column axis and a row axis into weighted averages. Because the weights depend only on the
 * position in the whole target, separately made regions join without seams.
 */
#include "platform/host/area_scale.h"

#include <algorithm>

AreaScaleAxis AreaScaleAxisFor(int source, int target) {
    AreaScaleAxis axis;
    axis.source = source;
    axis.target = target;
    // In units of 1 / (source * target): a target pixel is `source` long, a
    // source pixel `target` long.
    axis.total = static_cast<uint32_t>(source);
    axis.first.resize(static_cast<size_t>(target));
    axis.start.resize(static_cast<size_t>(target) + 1);
    for (int i = 0; i < target; ++i) {
        // Scaling 3 pixels to 2, target 0 spans [0, 3) and target 1 [3, 6), while each source
        // pixel is 2 long. The weights come out as 2, 1 and 1, 2, each pair adding up to total 3,
        // with first = 0, 1 and start = 0, 2, 4.
        const int64_t begin = int64_t{i} * source, end = begin + source;
        int first = static_cast<int>(begin / target);
        axis.first[static_cast<size_t>(i)] = first;
        axis.start[static_cast<size_t>(i)] = static_cast<uint32_t>(axis.weights.size());
        for (int s = first; s < source && int64_t{s} * target < end; ++s) {
            const int64_t from = std::max(begin, int64_t{s} * target);
            const int64_t to = std::min(end, int64_t{s + 1} * target);
            axis.weights.push_back(static_cast<uint32_t>(to - from));
        }
    }
    // One closing entry, so that start[i + 1] also ends the weights of the last target pixel.
    axis.start[static_cast<size_t>(target)] = static_cast<uint32_t>(axis.weights.size());
    return axis;
}

void AreaScaleSourceSpan(const AreaScaleAxis &axis, int from, int to, int *first, int *end) {
    *first = axis.first[static_cast<size_t>(from)];
    // Needs from < to, since the last pixel's entry is read. Its number of weights is its number
    // of source pixels, because they are contiguous: in the 3 to 2 case, [0, 1) reads source [0,
    // 2).
    const size_t last = static_cast<size_t>(to - 1);
    *end = axis.first[last] + static_cast<int>(axis.start[last + 1] - axis.start[last]);
}

void AreaScaleRegion(const uint32_t *src, int srcPitch, const AreaScaleAxis &columns,
                     const AreaScaleAxis &rows, int x, int y, int width, int height, uint32_t *dst,
                     int dstPitch) {
    // At most source x source per target pixel: the sums fit 64 bits.
    const uint64_t total = uint64_t{columns.total} * rows.total;
    for (int ty = 0; ty < height; ++ty) {
        const size_t r = static_cast<size_t>(y + ty);
        const uint32_t rowFrom = rows.start[r], rowTo = rows.start[r + 1];
        uint32_t *out = dst + static_cast<size_t>(ty) * dstPitch;
        for (int tx = 0; tx < width; ++tx) {
            const size_t c = static_cast<size_t>(x + tx);
            const uint32_t columnFrom = columns.start[c], columnTo = columns.start[c + 1];
            uint64_t red = 0, green = 0, blue = 0;
            const uint32_t *line =
                src + static_cast<size_t>(rows.first[r]) * srcPitch + columns.first[c];
            for (uint32_t j = rowFrom; j < rowTo; ++j, line += srcPitch) {
                // Each line is summed with the column weights first, so the row weight is applied
                // once per line.
                const uint64_t wy = rows.weights[j];
                uint64_t lineRed = 0, lineGreen = 0, lineBlue = 0;
                const uint32_t *p = line;
                for (uint32_t i = columnFrom; i < columnTo; ++i, ++p) {
                    const uint64_t wx = columns.weights[i];
                    lineRed += wx * (*p >> 16 & 0xFF);
                    lineGreen += wx * (*p >> 8 & 0xFF);
                    lineBlue += wx * (*p & 0xFF);
                }
                red += wy * lineRed;
                green += wy * lineGreen;
                blue += wy * lineBlue;
            }
            // Adding half the divisor rounds to the nearest value instead of down.
            const uint64_t half = total / 2;
            out[tx] = 0xFF000000u | static_cast<uint32_t>((red + half) / total) << 16 |
                      static_cast<uint32_t>((green + half) / total) << 8 |
                      static_cast<uint32_t>((blue + half) / total);
        }
    }
}
