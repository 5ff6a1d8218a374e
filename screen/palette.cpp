#include "screen/palette.h"

uint8_t WorkPalette[768];
uint8_t SavedPalette[768];
