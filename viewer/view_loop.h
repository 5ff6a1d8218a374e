#pragma once

#include <cstdint>

// Acts on one key value (a plain character or the scan code of an extended
// key); false for Escape, which ends the loop.
bool HandleViewKey(uint8_t key);

// Reads keys until Escape, then clears the screen, restores the palette and
// the text mode; returns the exit status 0.
int ViewLoop();
