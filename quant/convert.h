// Reduction of a true-colour picture to one byte per pixel and colour maps
// of at most 256 entries: the picture's own colours when they are few enough,
// a median cut with error diffusion otherwise.
#pragma once

#include <cstdint>

#include "platform/memory/picture_buffer.h"
#include "quant/mediancut.h"

// Converts width x height pixels of red, green, blue into a new picture of
// colour indices (owned by the caller through the result) and writes the
// colours made into entries 0 to n - 1 of the caller's 256-entry maps; later
// entries keep what they held. A colour count of 0 or less asks for 255,
// above 256 for 256. Null when the source or a map is null, the size is not
// one a picture may have, or memory runs out. The source stays unchanged.
PictureBuffer Convert24to8(const uint8_t *source, int32_t width, int32_t height,
                           int32_t colourCount, uint8_t *mapRed, uint8_t *mapGreen,
                           uint8_t *mapBlue);

// The exact method, on a conversion: when the picture has at most `limit`
// distinct colours (at most 256), writes them in ascending order of red, then
// green, then blue into the maps and each pixel's position in that order into
// the result, and returns 1. Returns 0 as soon as one colour more than the
// limit turns up.
int QuickCheck(const ConversionState &conversion, int32_t limit);
