// The keyboard as a PC console delivers it: one byte per read; a key of the
// cursor block gives 0xE0 then its scan code, a keypad or function key gives
// 0 then its scan code.
#pragma once

#include <cstdint>

constexpr uint8_t KeyEscape = 27;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyPrefixCursor = 0xE0;
constexpr uint8_t KeyPrefixExtended = 0;

constexpr uint8_t ScanHome = 0x47, ScanUp = 0x48, ScanPgUp = 0x49, ScanLeft = 0x4B;
constexpr uint8_t ScanRight = 0x4D, ScanEnd = 0x4F, ScanDown = 0x50, ScanPgDn = 0x51;
constexpr uint8_t ScanIns = 0x52, ScanDel = 0x53, ScanF1 = 0x3B, ScanF10 = 0x44;

// Waiting, unechoed read of one key byte.
uint8_t ReadKey();

// True when a complete keystroke (a prefix and its scan code together) waits.
bool KeyWaiting();

// Puts key bytes at the end of the queue; the displays and tests feed it.
void QueueKeyBytes(const uint8_t *bytes, int count);
void ClearKeyQueue();
