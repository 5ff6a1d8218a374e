/*
 * Turns frame pixels into window pixels in two ways: RepeatRow enlarges one row by a whole number,
 * and SmoothPlaceRows resamples a frame to any size by blending neighbouring pixels. The smooth
 * path uses integer arithmetic in 1/256 steps, with Sample choosing the neighbours and weights and
 * Blend mixing them.
 */
#include "platform/host/monitor_scale.h"

#include <algorithm>

namespace {

// Blends two 0xAARRGGBB pixels, weight w of 256 for b.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
    // Red and blue share one multiplication: each sum is at most 255 * 256, so it stays within its
    // own 16 bits.
    const uint32_t rb = ((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8;
    const uint32_t g = ((a & 0x00FF00) * (256 - w) + (b & 0x00FF00) * w) >> 8;
    return 0xFF000000u | (rb & 0xFF00FF) | (g & 0x00FF00);
}

// Where the centre of place pixel i falls in the frame, in 1/256 of a frame
// pixel, clamped to the frame's first and last pixel: the pixel before it
// and the weight of the one after.
void Sample(int i, int frameSize, int placeSize, int *low, uint32_t *weight) {
    // Halving 800 pixels to 400, i = 0 gives 256 - 128 = 128: low 0, weight 128, midway between
    // pixels 0 and 1.
    int64_t at = ((int64_t{2} * i + 1) * frameSize * 256) / (2 * int64_t{placeSize}) - 128;
    at = std::clamp<int64_t>(at, 0, int64_t{frameSize - 1} * 256);
    *low = static_cast<int>(at >> 8);
    *weight = static_cast<uint32_t>(at & 255);
}

} // namespace

void RepeatRow(const uint32_t *row, int width, int scale, uint32_t *out, int outPitch) {
    if (width <= 0 || scale <= 0) return;
    if (scale == 1) {
        std::copy_n(row, width, out);
        return;
    }
    for (int x = 0; x < width; ++x)
        std::fill_n(out + x * scale, scale, row[x]);
    // The widened first row is copied downwards; outPitch counts pixels, not bytes.
    for (int k = 1; k < scale; ++k)
        std::copy_n(out, width * scale, out + static_cast<int64_t>(k) * outPitch);
}

void SmoothPlaceRows(const uint32_t *frame, int width, int height, const MonitorPlace &place,
                     int first, int count, uint32_t *out, int outPitch) {
    if (width <= 0 || height <= 0 || place.width <= 0 || place.height <= 0) return;
    first = std::clamp(first, 0, place.height);
    count = std::clamp(count, 0, place.height - first);
    for (int y = first; y < first + count; ++y) {
        int top;
        uint32_t wy;
        Sample(y, height, place.height, &top, &wy);
        const uint32_t *upper = frame + static_cast<int64_t>(top) * width;
        // The last row serves as its own lower neighbour, so nothing past the frame is read.
        const uint32_t *lower = upper + (top + 1 < height ? width : 0);
        // Row first of the place lands at the start of out, which holds just the requested strip.
        uint32_t *row = out + static_cast<int64_t>(y - first) * outPitch;
        for (int x = 0; x < place.width; ++x) {
            int left;
            uint32_t wx;
            Sample(x, width, place.width, &left, &wx);
            const int right = left + 1 < width ? left + 1 : left;
            row[x] = Blend(Blend(upper[left], upper[right], wx),
                           Blend(lower[left], lower[right], wx), wy);
        }
    }
}

bool RowIsBlack(const uint32_t *row, int width) {
    // The mask leaves out the alpha byte, so opaque black counts as black.
    for (int x = 0; x < width; ++x)
        if (row[x] & 0xFFFFFF) return false;
    return true;
}
