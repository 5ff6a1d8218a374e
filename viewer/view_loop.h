#pragma once

#include <cstdint>

// Acts on one key value (a plain character or the scan code of an extended
// key); false for Escape, which ends the loop.
bool HandleViewKey(uint8_t key);

// Releases the picture and the comments the loaders handed over.
void ReleasePicture();

// Reads keys until Escape, then clears the screen, restores the palette and
// the text mode; returns the exit status 0.
int ViewLoop();
