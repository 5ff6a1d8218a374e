/*
 * Moves the 256 colour entries of the VGA DAC between the card's ports and two byte arrays, three
 * bytes per entry in red, green, blue order. SavePalette has to run before RestorePalette, which
 * writes back whatever SavedPalette holds.
 */
#include "screen/palette.h"

#include "screen/platform_ops.h"

void ReadDacEntry(int index, uint8_t *red, uint8_t *green, uint8_t *blue) {
    PortWrite(0x3C7, static_cast<uint8_t>(index));
    *red = PortRead(0x3C9);
    *green = PortRead(0x3C9);
    *blue = PortRead(0x3C9);
}

void WriteDacEntry(int index, uint8_t red, uint8_t green, uint8_t blue) {
    // One index write serves all three components, because the DAC steps through red, green and
    // blue by itself.
    PortWrite(0x3C8, static_cast<uint8_t>(index));
    PortWrite(0x3C9, red);
    PortWrite(0x3C9, green);
    PortWrite(0x3C9, blue);
}

void WaitVerticalRetrace() {
    // Let a retrace under way pass, then return as the next one begins.
    while (PortRead(0x3DA) & 0x08) {
    }
    while (!(PortRead(0x3DA) & 0x08)) {
    }
}

void SavePalette() {
    for (int i = 0; i < 256; ++i)
        ReadDacEntry(i, &SavedPalette[i * 3], &SavedPalette[i * 3 + 1], &SavedPalette[i * 3 + 2]);
}

void RestorePalette() {
    for (int i = 0; i < 256; ++i)
        WriteDacEntry(i, SavedPalette[i * 3], SavedPalette[i * 3 + 1], SavedPalette[i * 3 + 2]);
}

void SetPalette() {
    for (int i = 0; i < 256; ++i)
        WriteDacEntry(i, WorkPalette[i * 3], WorkPalette[i * 3 + 1], WorkPalette[i * 3 + 2]);
}
