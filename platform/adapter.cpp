/*
 * Emulates a banked SVGA card in ordinary memory, with its whole state in one global record that
 * the first call builds on demand. Drawing code writes into a fixed 64 KB window holding a copy of
 * one bank of video memory; selecting another bank writes that copy back and loads the new one. A
 * viewer first asks which rows may have changed, which clears the marks, and then has those rows
 * converted to pixels from video memory and the DAC. Port writes feed the same record, and
 * generation counters tell the viewer when a palette, blanking or mode change makes the whole
 * screen stale.
 */
#include "platform/adapter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

AdapterState Adapter;

namespace {

bool initialised = false;

// Must equal the size of the window array in AdapterState, since whole-window copies use it as
// their length.
constexpr uint32_t WindowSize = 65536;

AdapterMode TextMode() {
    return {4, false, 640, 400, 160, AdapterText, 0, 0, 0, 0, 0, 0};
}

AdapterMode Packed8(uint16_t w, uint16_t h) {
    return {8, true, w, h, w, AdapterPacked8, 0, 0, 0, 0, 0, 0};
}

AdapterMode Planar4(uint16_t w, uint16_t h) {
    // A line is counted within one plane, one bit per pixel: 640 pixels take 80 bytes.
    // AdapterSetMode multiplies by four for the total.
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
    // Every card has these three modes. "vga" stops here, "svga-256" adds the larger 8-bit and
    // planar modes, and any other name, even an unknown one, also gets direct colour.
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
        // Text that is not a number parses as 0 and so falls outside the range, which keeps the
        // default of 4096.
        if (v >= 256 && v <= 16384) kb = static_cast<uint32_t>(v);
    }
    // A setting of 1000 becomes 15 * 64 = 960, so that every bank has a full 64 KB behind it for
    // the window copies.
    return kb / 64 * 64; // whole banks
}

uint32_t BankCount() {
    return static_cast<uint32_t>(Adapter.videoMemory.size() / WindowSize);
}

void LoadWindow(uint32_t bank) {
    memcpy(Adapter.window, &Adapter.videoMemory[size_t{bank} * WindowSize], WindowSize);
    Adapter.bank = bank;
    // Marked on loading, because writes to the window are plain memory writes that nothing here
    // sees. The mark outlasts the bank's stay in the window, until the changed rows are next
    // taken.
    Adapter.dirtyBanks[bank] = true;
}

} // namespace

void AdapterReset() {
    const char *card = getenv("TESSALY_ADAPTER");
    Adapter.modes = ModesOf(card ? card : "svga");
    Adapter.videoMemory.assign(size_t{VideoMemoryKB()} * 1024, 0);
    Adapter.dirtyBanks.assign(BankCount(), false);
    memset(Adapter.window, 0, WindowSize);
    Adapter.bank = 0;
    Adapter.mode = TextMode();
    // A plain VGA boot palette is not needed: start from black, as the
    // program only ever shows what it loads itself.
    memset(Adapter.dac, 0, sizeof Adapter.dac);
    Adapter.dacReadIndex = Adapter.dacReadComponent = 0;
    Adapter.dacWriteIndex = Adapter.dacWriteComponent = 0;
    // Counted up rather than set to zero, so the value differs from the one AdapterTakeChangedRows
    // remembers and the next call reports the whole screen.
    Adapter.dacGeneration++;
    Adapter.attributeExpectsIndex = true;
    // Bit 5 set means display on; with 0 here scan-out would paint only black.
    Adapter.attributeIndex = 0x20;
    memset(Adapter.attributeRegisters, 0, sizeof Adapter.attributeRegisters);
    Adapter.miscOutput = 0x63;
    Adapter.sequencerIndex = 0;
    memset(Adapter.sequencer, 0, sizeof Adapter.sequencer);
    Adapter.crtIndex = 0;
    memset(Adapter.crt, 0, sizeof Adapter.crt);
    Adapter.modeGeneration++;
    initialised = true;
}

void AdapterInit() {
    if (!initialised) AdapterReset();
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
    // 1280x1024 in 8 bits needs 1,310,720 bytes, so a card with 1024 KB lists that mode but
    // refuses it here, before anything has changed.
    uint64_t bytes = uint64_t{found->bytesPerLine} * found->height;
    if (found->model == AdapterPlanar4) bytes *= 4;
    if (bytes > Adapter.videoMemory.size()) return 355;
    Adapter.mode = *found;
    Adapter.modeGeneration++;
    return 0;
}

int AdapterSelectBank(uint32_t bank) {
    AdapterInit();
    if (bank >= BankCount()) return 1;
    if (bank == Adapter.bank) return 0;
    // The write-back must come first: it relies on the old bank number, and LoadWindow overwrites
    // both that number and the window's bytes.
    AdapterFlushWindow();
    LoadWindow(bank);
    return 0;
}

void AdapterFlushWindow() {
    AdapterInit();
    memcpy(&Adapter.videoMemory[size_t{Adapter.bank} * WindowSize], Adapter.window, WindowSize);
}

bool AdapterInRetrace() {
    using namespace std::chrono;
    // A frame lasts 14,285,714 ns, and its first 1,000,000 ns count as retrace.
    constexpr int64_t period = 1'000'000'000 / 70;
    int64_t ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return ns % period < 1'000'000;
}

void AdapterTakeChangedRows(int *firstRow, int *rows) {
    AdapterInit();
    // One set of remembered generations serves the whole program, so each change is reported to
    // one caller only.
    static uint32_t seenDac = 0, seenMode = 0;
    int height = Adapter.mode.height;
    if (seenDac != Adapter.dacGeneration || seenMode != Adapter.modeGeneration) {
        seenDac = Adapter.dacGeneration;
        seenMode = Adapter.modeGeneration;
        std::fill(Adapter.dirtyBanks.begin(), Adapter.dirtyBanks.end(), false);
        Adapter.dirtyBanks[Adapter.bank] = true;
        *firstRow = 0;
        *rows = height;
        return;
    }
    // The bank in the window can be written at any time: it stays marked.
    uint64_t lo = UINT64_MAX, hi = 0;
    // Finds one byte span from the lowest to the highest marked bank; unmarked banks in between
    // are included.
    for (uint32_t b = 0; b < Adapter.dirtyBanks.size(); ++b) {
        if (!Adapter.dirtyBanks[b]) continue;
        lo = std::min<uint64_t>(lo, uint64_t{b} * WindowSize);
        hi = std::max<uint64_t>(hi, uint64_t{b + 1} * WindowSize);
        Adapter.dirtyBanks[b] = b == Adapter.bank;
    }
    uint32_t line = std::max<uint32_t>(Adapter.mode.bytesPerLine, 1);
    // The first row rounds down and the last rounds up, to keep rows that straddle a bank border.
    // With 640 bytes per line and only bank 1 marked, bytes 65536 to 131072 give first 102 and
    // last 205, so 103 rows. Clamping to the height yields 0 rows for a bank wholly below the
    // picture.
    int first = static_cast<int>(std::min<uint64_t>(lo / line, height));
    int last = static_cast<int>(std::min<uint64_t>((hi + line - 1) / line, height));
    *firstRow = first;
    *rows = lo == UINT64_MAX ? 0 : std::max(0, last - first);
}

void AdapterScanOut(uint32_t *pixels, int pitch, int firstRow, int rows) {
    AdapterInit();
    // Bytes drawn since the last bank change exist only in the window until this copy.
    AdapterFlushWindow();
    const AdapterMode &m = Adapter.mode;
    const bool blank = !(Adapter.attributeIndex & 0x20);
    const uint8_t *memory = Adapter.videoMemory.data();
    if (m.model == AdapterPacked8) {
        // Each of the 256 colours is converted once per call, so a pixel costs one lookup. When
        // blanked, all entries are opaque black.
        uint32_t lut[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t *e = &Adapter.dac[i * 3];
            lut[i] = blank ? 0xFF000000u
                           : 0xFF000000u | uint32_t{WidenDac(e[0])} << 16 |
                                 uint32_t{WidenDac(e[1])} << 8 | WidenDac(e[2]);
        }
        for (int y = firstRow; y < firstRow + rows; ++y) {
            const uint8_t *src = memory + size_t{m.bytesPerLine} * y;
            // The buffer begins at firstRow, not at the top of the screen.
            uint32_t *dst = pixels + size_t(pitch) * (y - firstRow);
            for (int x = 0; x < m.width; ++x)
                dst[x] = lut[src[x]];
        }
        return;
    }
    for (int y = firstRow; y < firstRow + rows; ++y) {
        uint32_t *dst = pixels + size_t(pitch) * (y - firstRow);
        const uint8_t *src = memory + size_t{m.bytesPerLine} * y;
        if (m.model != AdapterDirect || blank) {
            // Planar and text modes are not shown: the viewer never draws in them.
            std::fill(dst, dst + m.width, 0xFF000000u);
            continue;
        }
        if (m.colourBits == 24) {
            for (int x = 0; x < m.width; ++x, src += 3)
                dst[x] = 0xFF000000u | uint32_t{src[2]} << 16 | uint32_t{src[1]} << 8 | src[0];
            continue;
        }
        for (int x = 0; x < m.width; ++x, src += 2) {
            uint32_t v = src[0] | uint32_t{src[1]} << 8;
            auto field = [v](int size, int pos) {
                uint32_t f = (v >> pos) & ((1u << size) - 1);
                // Repeats the top bits in the low ones so full intensity reaches 255: five bits 31
                // give 248 | 7 = 255, and six bits 32 give 128 | 2 = 130.
                return (f << (8 - size)) | (f >> (2 * size - 8)); // widen to 8 bits
            };
            dst[x] = 0xFF000000u | field(m.redSize, m.redPos) << 16 |
                     field(m.greenSize, m.greenPos) << 8 | field(m.blueSize, m.bluePos);
        }
    }
}

// ---- VGA registers ------------------------------------------------------

uint8_t AdapterPortRead(uint16_t port) {
    AdapterInit();
    switch (port) {
    case 0x3C9: { // DAC data: components of the read index, advancing after blue
        uint8_t v = Adapter.dac[Adapter.dacReadIndex * 3 + Adapter.dacReadComponent];
        if (++Adapter.dacReadComponent == 3) {
            Adapter.dacReadComponent = 0;
            // The 8-bit index wraps from 255 to 0, so the offset never exceeds 255 * 3 + 2 = 767.
            Adapter.dacReadIndex++;
        }
        return v;
    }
    case 0x3C5:
        return Adapter.sequencer[Adapter.sequencerIndex & 7];
    case 0x3D5:
        return Adapter.crt[Adapter.crtIndex & 31];
    case 0x3DA: // input status 1; reading it resets the attribute flip-flop
        Adapter.attributeExpectsIndex = true;
        return AdapterInRetrace() ? 0x09 : 0x00;
    default:
        return 0xFF;
    }
}

void AdapterPortWrite(uint16_t port, uint8_t value) {
    AdapterInit();
    switch (port) {
    case 0x3C0: // attribute controller: index and data alternate
        if (Adapter.attributeExpectsIndex) {
            // Turning the display on or off alters every pixel without touching memory, so it
            // counts as a DAC change and forces a full redraw.
            if ((Adapter.attributeIndex ^ value) & 0x20) Adapter.dacGeneration++;
            Adapter.attributeIndex = value;
        } else {
            Adapter.attributeRegisters[Adapter.attributeIndex & 31] = value;
        }
        Adapter.attributeExpectsIndex = !Adapter.attributeExpectsIndex;
        break;
    case 0x3C2:
        Adapter.miscOutput = value;
        break;
    case 0x3C4:
        Adapter.sequencerIndex = value;
        break;
    case 0x3C5:
        Adapter.sequencer[Adapter.sequencerIndex & 7] = value;
        break;
    case 0x3C7:
        // Reading and writing keep separate positions, so setting one leaves a transfer through
        // the other undisturbed.
        Adapter.dacReadIndex = value;
        Adapter.dacReadComponent = 0;
        break;
    case 0x3C8:
        Adapter.dacWriteIndex = value;
        Adapter.dacWriteComponent = 0;
        break;
    case 0x3C9: // DAC data: 6-bit components, the index advancing after blue
        Adapter.dac[Adapter.dacWriteIndex * 3 + Adapter.dacWriteComponent] = value & 0x3F;
        // Grows for each component, but the viewer only compares for inequality, so loading a full
        // palette between two looks costs one redraw.
        Adapter.dacGeneration++;
        if (++Adapter.dacWriteComponent == 3) {
            Adapter.dacWriteComponent = 0;
            Adapter.dacWriteIndex++;
        }
        break;
    case 0x3D4:
        Adapter.crtIndex = value;
        break;
    case 0x3D5: {
        // Register 0x11 lies outside the protected range, so a program can always clear the
        // protection bit again.
        uint8_t index = Adapter.crtIndex & 31;
        // Bit 7 of register 0x11 protects registers 0 to 7.
        if (index <= 7 && (Adapter.crt[0x11] & 0x80)) break;
        Adapter.crt[index] = value;
        break;
    }
    default:
        break;
    }
}
