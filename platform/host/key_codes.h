// The key bytes a PC console delivers, one per read: a character key gives
// its character; a key of the cursor block gives 0xE0 then its scan code; a
// keypad key without NumLock or a function key gives 0 then its scan code.
#pragma once

#include <cstdint>

constexpr uint8_t KeyEscape = 27;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyTab = 9;
constexpr uint8_t KeyPrefixCursor = 0xE0;
constexpr uint8_t KeyPrefixExtended = 0;

constexpr uint8_t ScanHome = 0x47, ScanUp = 0x48, ScanPgUp = 0x49, ScanLeft = 0x4B;
constexpr uint8_t ScanRight = 0x4D, ScanEnd = 0x4F, ScanDown = 0x50, ScanPgDn = 0x51;
constexpr uint8_t ScanIns = 0x52, ScanDel = 0x53, ScanF1 = 0x3B, ScanF10 = 0x44;
