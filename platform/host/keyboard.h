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

// Tests for a complete keystroke at once and then waits until one arrives
// (true; it stays to be read) or until the millisecond counter reaches
// deadline (false; an unsigned difference, so the counter's wrap is no
// stall). The wait sleeps in the display's event wait until just before the
// deadline, answering keys as they come, and watches the last millisecond
// closely, so that whoever paces by it keeps time to the millisecond.
bool WaitKeyUntil(uint32_t deadline);
