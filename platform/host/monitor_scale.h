// A mode's pixels drawn at their place on the monitor the window stands for
// (see monitor_fit.h): repeated by the whole-number scale, sharp, or where
// even 1:1 does not fit, scaled down smoothly.
#pragma once

#include <cstdint>

#include "platform/host/monitor_fit.h"

// One row of a mode (width 0xAARRGGBB pixels) at a whole-number scale: each
// pixel repeated `scale` times across, the row `scale` times down, into
// `scale` rows of out (pitch outPitch pixels).
void RepeatRow(const uint32_t *row, int width, int scale, uint32_t *out, int outPitch);

// Rows [first, first + count) of a place smaller than the frame (width x
// height pixels, pitch equal to width), each pixel blended from the four
// frame pixels around the point its centre falls on (bilinear sampling),
// into out (row `first` of the place first, pitch outPitch pixels).
void SmoothPlaceRows(const uint32_t *frame, int width, int height, const MonitorPlace &place,
                     int first, int count, uint32_t *out, int outPitch);

// Whether a row of pixels is black all along.
bool RowIsBlack(const uint32_t *row, int width);
