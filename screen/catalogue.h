// The screen modes the library can drive, named everywhere by their index
// in ModeCatalogue.
#pragma once

#include <cstdint>

using SetBankRoutine = int (*)(uint16_t bank);
using QueryBankRoutine = int (*)(uint16_t *bank);

// One mode, laid out after a VESA mode information block, with the two bank
// routines of the mode inserted after windowFunction.
struct ModeRecord {
    uint32_t vioType; // type bits for the video services (low byte used)
    uint16_t modeAttributes;
    uint8_t windowAAttributes;
    uint8_t windowBAttributes;
    uint16_t granularityKB;
    uint16_t windowSizeKB;
    uint16_t windowASegment;
    uint16_t windowBSegment;
    uint32_t windowFunction;
    SetBankRoutine setBank;
    QueryBankRoutine queryBank;
    uint16_t bytesPerLine;
    uint16_t xResolution;
    uint16_t yResolution;
    uint8_t charWidth;
    uint8_t charHeight;
    uint8_t planes;
    uint8_t bitsPerPixel;
    uint8_t banks;
    uint8_t memoryModel;
    uint8_t bankSizeKB;
    uint8_t imagePages;
    uint8_t redMaskSize;
    uint8_t redFieldPosition;
    uint8_t greenMaskSize;
    uint8_t greenFieldPosition;
    uint8_t blueMaskSize;
    uint8_t blueFieldPosition;
    uint8_t reservedMaskSize;
    uint8_t reservedFieldPosition;
    uint8_t directColourInfo;
};

constexpr int ModeCount = 21;
extern const ModeRecord ModeCatalogue[ModeCount];
extern const uint32_t ModeNumbers[ModeCount + 1]; // ends with 0xFFFF

// Catalogue indices by name: resolution, then colours (256, 16) or, for
// direct colour, 32K (15 bits), 64K (16 bits) and 16M (24 bits). The first
// TweakedModeCount are the register-programmed 256-colour modes.
constexpr int ModeX320x240 = 0;
constexpr int ModeX320x400 = 1;
constexpr int ModeX360x480 = 2;
constexpr int ModeText80x25 = 3;
constexpr int Mode640x480x16 = 4;
constexpr int Mode320x200x256 = 5;
constexpr int Mode640x480x256 = 6;
constexpr int Mode800x600x16 = 7;
constexpr int Mode800x600x256 = 8;
constexpr int Mode1024x768x16 = 9;
constexpr int Mode1024x768x256 = 10;
constexpr int Mode1280x1024x16 = 11;
constexpr int Mode1280x1024x256 = 12;
constexpr int Mode640x480x32K = 13;
constexpr int Mode640x480x64K = 14;
constexpr int Mode640x480x16M = 15;
constexpr int Mode800x600x32K = 16;
constexpr int Mode800x600x64K = 17;
constexpr int Mode800x600x16M = 18;
constexpr int Mode1024x768x32K = 19;
constexpr int Mode1024x768x64K = 20;

// CRT controller registers 0x00-0x17, sequencer memory mode, miscellaneous
// output, then unused bytes, for each of the tweaked modes.
constexpr int TweakedModeCount = 3;
extern const uint8_t TweakRegisters[TweakedModeCount][60];

// The catalogue index of the mode in force (or about to be set). Global as
// the card's mode is: bank switching and every drawing routine follow it.
extern int32_t CurrentMode;

uint32_t CurrentBitsPerPixel();
uint32_t CurrentWidth();
