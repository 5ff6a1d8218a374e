#include "platform/card/adapter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>

AdapterState Adapter;

VideoMemoryBytes::~VideoMemoryBytes() {
    if (bytes_) munmap(bytes_, length_);
}

void VideoMemoryBytes::Allocate(size_t bytes) {
    if (bytes_) munmap(bytes_, length_);
    bytes_ = nullptr;
    length_ = writtenEnd_ = 0;
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    bytes_ = static_cast<uint8_t *>(memory);
    length_ = bytes;
}

void VideoMemoryBytes::Clear() {
    memset(bytes_, 0, writtenEnd_);
    writtenEnd_ = 0;
}

void VideoMemoryBytes::MarkWritten(size_t offset, size_t count) {
    writtenEnd_ = std::min(std::max(writtenEnd_, offset + count), length_);
}

namespace {

AdapterMode TextMode() {
    return {4, false, 640, 400, 160, AdapterText, 0, 0, 0, 0, 0, 0};
}

AdapterMode Packed8(uint16_t w, uint16_t h) {
    return {8, true, w, h, w, AdapterPacked8, 0, 0, 0, 0, 0, 0};
}

AdapterMode Planar4(uint16_t w, uint16_t h) {
    return {4, true, w, h, static_cast<uint32_t>(w / 8), AdapterPlanar4, 0, 0, 0, 0, 0, 0};
}

// Direct colour in the layouts of the mode catalogue: 15 bits 5:5:5 with red
// on top, 16 bits 5:6:5, 24 bits with blue in the byte at the lowest address.
AdapterMode Direct(uint8_t bits, uint16_t w, uint16_t h) {
    if (bits == 15) return {15, true, w, h, w * 2u, AdapterDirect, 5, 10, 5, 5, 5, 0};
    if (bits == 16) return {16, true, w, h, w * 2u, AdapterDirect, 5, 11, 6, 5, 5, 0};
    return {24, true, w, h, w * 3u, AdapterDirect, 8, 16, 8, 8, 8, 0};
}

std::vector<AdapterMode> ModesOf(const std::string &card) {
    std::vector<AdapterMode> modes = {TextMode(), Planar4(640, 480), Packed8(320, 200)};
    if (card == "vga") return modes;
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}})
        modes.push_back(Packed8(static_cast<uint16_t>(w), static_cast<uint16_t>(h)));
    for (auto [w, h] : {std::pair{800, 600}, {1024, 768}, {1280, 1024}})
        modes.push_back(Planar4(static_cast<uint16_t>(w), static_cast<uint16_t>(h)));
    if (card == "svga-256") return modes;
    for (uint8_t bits : {15, 16})
        for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}})
            modes.push_back(Direct(bits, static_cast<uint16_t>(w), static_cast<uint16_t>(h)));
    modes.push_back(Direct(24, 640, 480));
    modes.push_back(Direct(24, 800, 600));
    return modes;
}

uint32_t VideoMemoryKB() {
    uint32_t kb = 4096;
    if (const char *setting = getenv("TESSALY_VRAM_KB")) {
        long v = strtol(setting, nullptr, 10);
        if (v >= 256 && v <= 16384) kb = static_cast<uint32_t>(v);
    }
    return kb / 64 * 64; // whole banks
}

uint32_t BankCount() {
    return static_cast<uint32_t>(Adapter.videoMemory.size() / AdapterWindowSize);
}

bool SameMode(const AdapterMode &a, const AdapterMode &b) {
    return a.graphics == b.graphics && a.model == b.model && a.colourBits == b.colourBits &&
           a.width == b.width && a.height == b.height;
}

// The window leaves its bank, which counts as written (a redraw that
// changes banks changes them; comparing would cost more than it saves), and
// takes up another, which holds what was last seen of it unless it is
// marked.
void MoveWindow(uint32_t bank) {
    Adapter.dirtyBanks[Adapter.bank] = true;
    Adapter.shownWindowInMemory = false; // the bank left counts whole
    AdapterFlushWindow();
    memcpy(Adapter.window, &Adapter.videoMemory[size_t{bank} * AdapterWindowSize],
           AdapterWindowSize);
    Adapter.bank = bank;
    Adapter.shownWindowBank = bank;
    Adapter.shownWindowValid = true;
    Adapter.shownWindowInMemory = true;
}

} // namespace

void AdapterReset() {
    const char *card = getenv("TESSALY_ADAPTER");
    Adapter.modes = ModesOf(card ? card : "svga");
    Adapter.videoMemory.Allocate(size_t{VideoMemoryKB()} * 1024);
    Adapter.dirtyBanks.assign(BankCount(), false);
    memset(Adapter.window, 0, AdapterWindowSize);
    Adapter.bank = 0;
    Adapter.mode = TextMode();
    // A plain VGA boot palette is not needed: start from black, as the
    // program only ever shows what it loads itself.
    memset(Adapter.dac, 0, sizeof Adapter.dac);
    Adapter.dacReadIndex = Adapter.dacReadComponent = 0;
    Adapter.dacWriteIndex = Adapter.dacWriteComponent = 0;
    Adapter.dacGeneration++;
    Adapter.attributeExpectsIndex = true;
    Adapter.attributeIndex = 0x20;
    memset(Adapter.attributeRegisters, 0, sizeof Adapter.attributeRegisters);
    Adapter.statusReadLast = false;
    Adapter.lastStatus = 0;
    Adapter.miscOutput = 0x63;
    Adapter.sequencerIndex = 0;
    memset(Adapter.sequencer, 0, sizeof Adapter.sequencer);
    Adapter.crtIndex = 0;
    memset(Adapter.crt, 0, sizeof Adapter.crt);
    Adapter.modeGeneration++;
    Adapter.shownWindowValid = false;
    Adapter.shownWindowInMemory = false;
    Adapter.built = true;
}

void AdapterInit() {
    if (!Adapter.built) AdapterReset();
}

int AdapterSetMode(bool graphics, uint8_t colourBits, uint16_t width, uint16_t height) {
    AdapterInit();
    const AdapterMode *found = nullptr;
    for (const AdapterMode &m : Adapter.modes) {
        if (!graphics && !m.graphics) {
            found = &m; // the text mode: the terminal itself
            break;
        }
        if (graphics && m.graphics && m.colourBits == colourBits && m.width == width &&
            m.height == height) {
            found = &m;
            break;
        }
    }
    if (!found) return 355; // mode not supported
    uint64_t bytes = uint64_t{found->bytesPerLine} * found->height;
    if (found->model == AdapterPlanar4) bytes *= 4;
    if (bytes > Adapter.videoMemory.size()) return 355;
    // A new mode starts on cleared memory, as a VESA mode set does: nothing
    // of the old picture shows at the new line length. Setting the mode in
    // force again changes nothing, so the screen survives it.
    if (!SameMode(*found, Adapter.mode)) {
        Adapter.videoMemory.Clear();
        memset(Adapter.window, 0, AdapterWindowSize);
    }
    Adapter.mode = *found;
    Adapter.modeGeneration++;
    return 0;
}

int AdapterSelectBank(uint32_t bank) {
    AdapterInit();
    if (bank >= BankCount()) return 1;
    if (bank == Adapter.bank) return 0;
    MoveWindow(bank);
    return 0;
}

void AdapterFlushWindow() {
    AdapterInit();
    if (Adapter.shownWindowInMemory) {
        // What was last seen of the bank is about to be written over.
        memcpy(Adapter.shownWindow, &Adapter.videoMemory[size_t{Adapter.bank} * AdapterWindowSize],
               AdapterWindowSize);
        Adapter.shownWindowInMemory = false;
    }
    memcpy(&Adapter.videoMemory[size_t{Adapter.bank} * AdapterWindowSize], Adapter.window,
           AdapterWindowSize);
    Adapter.videoMemory.MarkWritten(size_t{Adapter.bank} * AdapterWindowSize, AdapterWindowSize);
}
