// The display palette of a picture's colour maps.
#pragma once

#include <cstdint>

// The 6-bit display palette (256 entries of red, green, blue) of three 8-bit
// colour maps: each value shifted right by two.
void PaletteFromMaps(const uint8_t *red, const uint8_t *green, const uint8_t *blue,
                     uint8_t palette[768]);
