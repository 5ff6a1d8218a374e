/*
 * Interleaves three colour maps into one palette, reducing 8-bit values to 6 bits, so 255 becomes
 * 63.
 */
#include "viewer/picture_palette.h"

void PaletteFromMaps(const uint8_t *red, const uint8_t *green, const uint8_t *blue,
                     uint8_t palette[768]) {
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = red[i] >> 2;
        palette[3 * i + 1] = green[i] >> 2;
        palette[3 * i + 2] = blue[i] >> 2;
    }
}
