// The DAC palette: the palette the viewer wants, the one found at start,
// and the port sequences that move them in and out of the DAC.
#pragma once

#include <cstdint>

// 256 entries of red, green, blue, each a 6-bit DAC intensity (0 to 63):
// the palette wanted in the card's DAC and the one found there at start.
// Global as the DAC is: loaders of the viewer, the FLI player's colour
// chunks and the mode switch all load the same DAC from it.
extern uint8_t WorkPalette[768];
extern uint8_t SavedPalette[768];

void ReadDacEntry(int index, uint8_t *red, uint8_t *green, uint8_t *blue);
void WriteDacEntry(int index, uint8_t red, uint8_t green, uint8_t blue);
void WaitVerticalRetrace();
void SavePalette();
void RestorePalette();
void SetPalette();
