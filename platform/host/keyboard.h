// The keyboard as a PC console delivers it: one byte per read, in the codes
// of key_codes.h. In a graphics mode keys come from the display in use; in
// the text mode from the terminal itself.
#pragma once

#include <cstdint>

#include "platform/host/key_codes.h"

// Waiting, unechoed read of one key byte.
uint8_t ReadKey();

// True when a complete keystroke (a prefix and its scan code together) waits.
bool KeyWaiting();
