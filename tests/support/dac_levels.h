// The 8-bit level a monitor shows for each 6-bit DAC value, written out by
// hand as the card widens it: the six bits on top, their two highest bits
// repeated below, (v << 2) | (v >> 4). Tests take expected colours from here,
// never from the program's own widening.
#pragma once

#include <cstdint>

extern const uint8_t DacLevels[64];

// The level of a 6-bit value (higher bits are ignored, as the DAC does).
inline uint8_t DacLevel(uint8_t sixBits) {
    return DacLevels[sixBits & 63];
}
