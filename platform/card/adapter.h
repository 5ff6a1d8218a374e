// The emulated SVGA adapter: video memory seen through a fixed 64 KB window,
// the modes the card offers, and the one record that holds the whole card.
// Its registers are in card/ports, the picture a monitor would see in
// card/scan_out.
#pragma once

#include <cstddef>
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

// Video memory: pages of zeros from the system, touched only where the card
// writes, so that a mode that uses a quarter of the memory costs a quarter.
class VideoMemoryBytes {
  public:
    VideoMemoryBytes() = default;
    ~VideoMemoryBytes();
    VideoMemoryBytes(const VideoMemoryBytes &) = delete;
    VideoMemoryBytes &operator=(const VideoMemoryBytes &) = delete;

    // Fresh memory of that many bytes, all zero; empty when there is none.
    void Allocate(size_t bytes);
    // All zero again: only what was written needs clearing.
    void Clear();
    // Bytes [offset, offset + count) may now hold something else than zero.
    void MarkWritten(size_t offset, size_t count);

    uint8_t *data() { return bytes_; }
    size_t size() const { return length_; }
    uint8_t &operator[](size_t i) { return bytes_[i]; }

  private:
    uint8_t *bytes_ = nullptr;
    size_t length_ = 0;
    size_t writtenEnd_ = 0; // nothing was written beyond this: still zero
};

struct AdapterState {
    VideoMemoryBytes videoMemory;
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

    // The last read of input status 1, while no other port was touched
    // since: a read that finds the same retrace bit again is a poll.
    bool statusReadLast;
    uint8_t lastStatus;

    uint8_t miscOutput;
    uint8_t sequencerIndex, sequencer[8];
    uint8_t crtIndex, crt[32];

    // Banks that can have been written since the last look at the changed
    // rows, one bit per bank: a bank is marked when the window leaves it.
    std::vector<bool> dirtyBanks;
    uint32_t modeGeneration; // grows on every mode change

    // The generations the last look at the changed rows saw: a change of
    // either makes the whole screen new.
    uint32_t shownDacGeneration, shownModeGeneration;
    // What the window's bank held at the last look: the window can be
    // written at any time, so what changed in it is found by comparing.
    // Right after a bank is loaded those bytes are still the bank's bytes in
    // video memory, and are copied here only before they are written over.
    uint8_t shownWindow[65536];
    uint32_t shownWindowBank;
    bool shownWindowValid;
    bool shownWindowInMemory;

    bool built; // set by AdapterReset; everything above is valid only then

    // The clock the vertical retrace follows, in nanoseconds: the host's
    // monotonic clock when null. Tests set a clock of their own to place
    // the retrace exactly; AdapterReset leaves it as it is.
    int64_t (*clockNanoseconds)();
    // How a poll of the retrace bit sleeps on that clock until the bit
    // changes: the host sleeps on its monotonic clock when both are null; a
    // test clock without a sleep of its own is looked at again and again.
    void (*sleepNanoseconds)(int64_t nanoseconds);
};

// The card is one piece of hardware in the machine: every caller of the
// video services reaches the same memory and registers without handing a
// context along, as on the real card.
extern AdapterState Adapter;

constexpr uint32_t AdapterWindowSize = 65536;

// Builds the card from TESSALY_ADAPTER and TESSALY_VRAM_KB; the text mode is
// in force afterwards. Called once, lazily, by everything below.
void AdapterInit();
void AdapterReset(); // forget everything and build the card anew (tests)

// Sets the graphics or text mode matching these values; nonzero and nothing
// changed when the card has no such mode or its memory cannot hold it. A
// change of mode clears video memory; the mode in force set again keeps it.
int AdapterSetMode(bool graphics, uint8_t colourBits, uint16_t width, uint16_t height);

// Maps bank n into the window (writing the window back first); nonzero and
// the window unchanged when the bank lies beyond video memory.
int AdapterSelectBank(uint32_t bank);

// Writes the window back to video memory.
void AdapterFlushWindow();
