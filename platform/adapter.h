// The emulated SVGA adapter: video memory seen through a fixed 64 KB window,
// the VGA registers and DAC, the modes the card offers, and scan-out of its
// memory into pixels as a monitor would see them.
#pragma once

#include <cstdint>
#include <vector>

enum AdapterModel : uint8_t { AdapterText, AdapterPacked8, AdapterDirect, AdapterPlanar4 };

// One mode the card can show.
struct AdapterMode {
    uint8_t colourBits; // 4, 8, 15, 16, 24 (4 for the text mode)
    bool graphics;
    uint16_t width, height;
    uint32_t bytesPerLine;
    AdapterModel model;
    // Direct colour: mask sizes and field positions of red, green, blue.
    uint8_t redSize, redPos, greenSize, greenPos, blueSize, bluePos;
};

struct AdapterState {
    std::vector<uint8_t> videoMemory;
    uint8_t window[65536]; // the fixed window; its address never changes
    uint32_t bank;         // the bank whose bytes the window holds

    std::vector<AdapterMode> modes; // what this card offers
    AdapterMode mode;               // the mode in force

    // DAC: 256 entries of three 6-bit values.
    uint8_t dac[768];
    uint8_t dacReadIndex, dacReadComponent;
    uint8_t dacWriteIndex, dacWriteComponent;
    uint32_t dacGeneration; // grows on every change, so scan-out can cache

    // Attribute controller: index/data flip-flop, reset by a read of 0x3DA.
    bool attributeExpectsIndex;
    uint8_t attributeIndex; // bit 5 = palette address source (display on)
    uint8_t attributeRegisters[32];

    uint8_t miscOutput;
    uint8_t sequencerIndex, sequencer[8];
    uint8_t crtIndex, crt[32];

    // Banks written since the last scan-out, one bit per bank.
    std::vector<bool> dirtyBanks;
    uint32_t modeGeneration; // grows on every mode change
};

extern AdapterState Adapter;

// Builds the card from TESSALY_ADAPTER and TESSALY_VRAM_KB; the text mode is
// in force afterwards. Called once, lazily, by everything below.
void AdapterInit();
void AdapterReset(); // forget everything and build the card anew (tests)

// Sets the graphics or text mode matching these values; nonzero and nothing
// changed when the card has no such mode or its memory cannot hold it.
int AdapterSetMode(bool graphics, uint8_t colourBits, uint16_t width, uint16_t height);

// Maps bank n into the window (writing the window back first); nonzero and
// the window unchanged when the bank lies beyond video memory.
int AdapterSelectBank(uint32_t bank);

// Port access with the usual VGA meaning; other ports do nothing, read 0xFF.
uint8_t AdapterPortRead(uint16_t port);
void AdapterPortWrite(uint16_t port, uint8_t value);

// True during the first millisecond of every 1/70 s.
bool AdapterInRetrace();

// Writes the window back to video memory.
void AdapterFlushWindow();

// Scan-out of rows [firstRow, firstRow + rows) of the mode in force into
// 0xAARRGGBB pixels, pitch counted in pixels.
void AdapterScanOut(uint32_t *pixels, int pitch, int firstRow, int rows);

// The range of rows that can have changed since the last call (the whole
// screen after a DAC or mode change); empty when rows is 0. Clears the marks.
void AdapterTakeChangedRows(int *firstRow, int *rows);

// 6-bit DAC value widened to 8 bits.
inline uint8_t WidenDac(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}
