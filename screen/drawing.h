// Screen fill and banked block copies through the 64 KB video window.
#pragma once

#include <cstdint>

// Fills from the highest bank down, which leaves bank 0 selected.
void ClearScreen(uint8_t *window, uint8_t value);
void PutBlock8(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
               int32_t srcOffset, int32_t count, const uint8_t *source);
// Copies end - skip bytes per row, still starting at x: end 100 and skip 20 draw row bytes 20 to
// 99.
void PutBlockClip8(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
                   int32_t srcOffset, int32_t end, int32_t skip, const uint8_t *source);
// Here x, stride, srcOffset and count are in pixels and get tripled to bytes.
void PutBlock24(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
                int32_t srcOffset, int32_t count, const uint8_t *source);
void PutBlockClip24(uint8_t *window, int32_t x, int32_t y, int32_t stride, int32_t rows,
                    int32_t srcOffset, int32_t end, int32_t skip, const uint8_t *source);
