#include "screen/catalogue.h"

#include "screen/banks.h"

int32_t CurrentMode = Mode640x480x256;

// Fields: vioType, modeAttributes, window A and B attributes, granularity and
// window size in KB, window segments, windowFunction, bank routines,
// bytesPerLine, resolution, character cell, planes, bitsPerPixel, banks,
// memoryModel, bankSizeKB, imagePages, red/green/blue/reserved mask size and
// field position, directColourInfo.
// clang-format off
const ModeRecord ModeCatalogue[ModeCount] = {
    {0x13, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
       80,  320,  240, 8,  8, 4,  8, 1, 5, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 0: 320 x 240, 8 bits
    {0x13, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
       80,  320,  400, 8,  8, 4,  8, 1, 5, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 1: 320 x 400, 8 bits
    {0x13, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
       90,  360,  480, 8,  8, 4,  8, 1, 5, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 2: 360 x 480, 8 bits
    {0x01, 0x0F, 7, 0, 64, 64, 0, 0, 0, BankNoneSet,   BankNoneQuery,
      160,  640,  400, 8, 16, 1,  4, 1, 0, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 3: 640 x 400, 4 bits
    {0x03, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankNoneSet,   BankNoneQuery,
       80,  640,  480, 8, 16, 4,  4, 1, 3, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 4: 640 x 480, 4 bits
    {0x03, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankNoneSet,   BankNoneQuery,
      320,  320,  200, 8,  8, 1,  8, 1, 4, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 5: 320 x 200, 8 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
      640,  640,  480, 8, 16, 1,  8, 1, 4, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 6: 640 x 480, 8 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankNoneSet,   BankNoneQuery,
      100,  800,  600, 8, 16, 4,  4, 1, 3, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 7: 800 x 600, 4 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
      800,  800,  600, 8, 16, 1,  8, 1, 4, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 8: 800 x 600, 8 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPlanarSet, BankPlanarQuery,
      128, 1024,  768, 8, 16, 4,  4, 1, 3, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 9: 1024 x 768, 4 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     1024, 1024,  768, 8, 16, 1,  8, 1, 4, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 10: 1024 x 768, 8 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPlanarSet, BankPlanarQuery,
      160, 1280, 1024, 8, 16, 4,  4, 1, 3, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 11: 1280 x 1024, 4 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     1280, 1280, 1024, 8, 16, 1,  8, 1, 4, 0, 1, 0,  0, 0, 0, 0, 0, 0,  0, 0}, // 12: 1280 x 1024, 8 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     1280,  640,  480, 8, 16, 1, 15, 1, 6, 0, 1, 5, 10, 5, 5, 5, 0, 1, 15, 0}, // 13: 640 x 480, 15 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     1280,  640,  480, 8, 16, 1, 16, 1, 6, 0, 1, 5, 11, 6, 5, 5, 0, 0,  0, 0}, // 14: 640 x 480, 16 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     1920,  640,  480, 8, 16, 1, 24, 1, 6, 0, 1, 8, 16, 8, 8, 8, 0, 0,  0, 0}, // 15: 640 x 480, 24 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     1600,  800,  600, 8, 16, 1, 15, 1, 6, 0, 1, 5, 10, 5, 5, 5, 0, 1, 15, 0}, // 16: 800 x 600, 15 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     1600,  800,  600, 8, 16, 1, 16, 1, 6, 0, 1, 5, 11, 6, 5, 5, 0, 0,  0, 0}, // 17: 800 x 600, 16 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     2400,  800,  600, 8, 16, 1, 24, 1, 6, 0, 1, 8, 16, 8, 8, 8, 0, 0,  0, 0}, // 18: 800 x 600, 24 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     2048, 1024,  768, 8, 16, 1, 15, 1, 6, 0, 1, 5, 10, 5, 5, 5, 0, 1, 15, 0}, // 19: 1024 x 768, 15 bits
    {0x0B, 0x1B, 7, 0, 64, 64, 0, 0, 0, BankPackedSet, BankPackedQuery,
     2048, 1024,  768, 8, 16, 1, 16, 1, 6, 0, 1, 5, 11, 6, 5, 5, 0, 0,  0, 0}, // 20: 1024 x 768, 16 bits
};
// clang-format on

const uint32_t ModeNumbers[ModeCount + 1] = {0x210, 0x211, 0x212, 0x003, 0x012, 0x013, 0x101, 0x102,
                                             0x103, 0x104, 0x105, 0x106, 0x107, 0x110, 0x111, 0x112,
                                             0x113, 0x114, 0x115, 0x116, 0x117, 0xFFFF};

const uint8_t TweakRegisters[TweakedModeCount][60] = {
    // 320 x 240
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0D, 0x3E, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0xAC, 0xDF, 0x28, 0x00, 0xE7, 0x06, 0xE3, 0x06, 0xE3},
    // 320 x 400
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3, 0x06, 0x63},
    // 360 x 480
    {0x6B, 0x59, 0x5A, 0x8E, 0x5E, 0x8A, 0x0D, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0xAC, 0xDF, 0x2D, 0x00, 0xE7, 0x06, 0xE3, 0x06, 0xE7},
};

namespace {
// An index outside the catalogue reads as an entry of zeros.
const ModeRecord *CurrentEntry() {
    static const ModeRecord none{};
    return CurrentMode >= 0 && CurrentMode < ModeCount ? &ModeCatalogue[CurrentMode] : &none;
}
} // namespace

uint32_t CurrentBitsPerPixel() {
    return CurrentEntry()->bitsPerPixel;
}

uint32_t CurrentWidth() {
    return CurrentEntry()->xResolution;
}
