// Turns the bytes a terminal sends for a key into the PC console's key
// bytes: cursor-block keys become 0xE0 and a scan code, function keys 0 and
// a scan code, Enter 13, Backspace 8, a lone ESC 27.
#pragma once

#include <cstdint>

// Looks at the start of bytes[0..count). Returns how many bytes make one key
// and writes its PC key bytes to out (one or two) and their number to
// *outCount; returns 0 when the bytes may be the start of a longer sequence
// still arriving (the caller decides by a timeout, then calls again with
// complete true, which takes an unfinished sequence as a lone ESC).
int TranslateTerminalKey(const uint8_t *bytes, int count, bool complete, uint8_t out[2],
                         int *outCount);
