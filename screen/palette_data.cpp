// The palettes themselves, apart from the DAC operations, so that a program
// that only decodes pictures (the converter) links no display code.
#include "screen/palette.h"

uint8_t WorkPalette[768];
uint8_t SavedPalette[768];
