// The screen library against the emulated adapter: exact port writes, bank
// requests and mode requests, observed through the adapter's trace.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/ports.h"
#include "platform/card/scan_out.h"
#include "platform/card/trace.h"
#include "screen/banks.h"
#include "screen/catalogue.h"
#include "screen/drawing.h"
#include "screen/modes.h"
#include "screen/palette.h"
#include "screen/platform_ops.h"
#include "screen/switch.h"
#include "tests/support/dac_levels.h"

namespace {

// Drives the screen library against a software adapter and compares what reached it: traced port
// writes and bank and mode requests, the DAC, and video memory. Every fixture test starts from a
// reset adapter and an open device; those that draw call Enter first, because drawing needs both a
// mode in force and ScreenBase. The usual path is then StartTrace, the call under test, a look at
// the trace (often through SelectedBanks), and AdapterFlushWindow before video memory is read.
// CurrentMode, the palettes, the screen geometry and Adapter are globals shared by the tests, so
// each test sets the ones it depends on.
class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        // The environment outlives the test that changed it, so both variables are cleared before
        // AdapterReset; tests that set one call AdapterReset again to have it take effect.
        unsetenv("TESSALY_ADAPTER");
        unsetenv("TESSALY_VRAM_KB");
        AdapterReset();
        ASSERT_TRUE(OpenScreenDevice());
    }
    void TearDown() override {
        StopTrace();
        // Some tests install their own clock and sleep functions and leave them in place, so they
        // are removed here before the next test waits on a retrace.
        Adapter.clockNanoseconds = nullptr;
        Adapter.sleepNanoseconds = nullptr;
        CloseScreenDevice();
    }
    // Sets a catalogue mode and makes it the one in force.
    void Enter(int index) {
        ASSERT_EQ(SetMode(static_cast<uint16_t>(index)), 0);
        // SelectBank goes by CurrentMode, so the index is recorded once SetMode has succeeded and
        // before anything is drawn.
        CurrentMode = index;
        ScreenBase = GetScreenPointer();
        ASSERT_NE(ScreenBase, nullptr);
    }
};

// One bank selection traces two requests that differ in d, 0 and then 1. Counting only d == 0
// lists each selection once: SelectBank(1) in mode 6 gives {1}, not {1, 1}.
std::vector<uint32_t> SelectedBanks() {
    std::vector<uint32_t> banks;
    for (const TraceEvent &e : TraceEvents())
        if (e.kind == TraceBankRequest && e.a == 1 && e.d == 0) banks.push_back(e.b);
    return banks;
}

TEST_F(Screen, CatalogueQueriesFollowCurrentMode) {
    struct Case {
        int mode;
        uint32_t bits, width;
    } cases[] = {{4, 4, 640},   {5, 8, 320},   {6, 8, 640},   {8, 8, 800},
                 {10, 8, 1024}, {12, 8, 1280}, {15, 24, 640}, {18, 24, 800}};
    for (const Case &c : cases) {
        // The queries look only at this index, so no mode has to be set on the adapter.
        CurrentMode = c.mode;
        EXPECT_EQ(CurrentBitsPerPixel(), c.bits) << c.mode;
        EXPECT_EQ(CurrentWidth(), c.width) << c.mode;
    }
    // Window and granularity are both 64 KB, so bank n starts at byte n * 65536; the bank numbers
    // expected further down rest on this.
    for (const ModeRecord &m : ModeCatalogue) {
        EXPECT_EQ(m.granularityKB, 64);
        EXPECT_EQ(m.windowSizeKB, 64);
    }
    // The catalogue's rows are 0 to 20, so entry 21 lies just past the last of them and holds
    // 0xFFFF.
    EXPECT_EQ(ModeNumbers[21], 0xFFFFu);
    EXPECT_EQ(ModeNumbers[15], 0x112u);
}

// Each catalogue row has one name, and the name says what the row holds:
// the resolution, then the colours (16, 256) or the direct-colour depth
// (32K, 64K, 16M); ModeX names the register-programmed 256-colour modes.
TEST(ModeNames, EveryCatalogueRowHasTheNameOfWhatItHolds) {
// Pairs a constant's value with its own spelling, so that the spelling can be parsed and held
// against the catalogue row at that value.
#define NAMED(mode)                                                                                \
    { mode, #mode }
    const std::pair<int, std::string> names[] = {
        NAMED(ModeX320x240),      NAMED(ModeX320x400),     NAMED(ModeX360x480),
        NAMED(ModeText80x25),     NAMED(Mode640x480x16),   NAMED(Mode320x200x256),
        NAMED(Mode640x480x256),   NAMED(Mode800x600x16),   NAMED(Mode800x600x256),
        NAMED(Mode1024x768x16),   NAMED(Mode1024x768x256), NAMED(Mode1280x1024x16),
        NAMED(Mode1280x1024x256), NAMED(Mode640x480x32K),  NAMED(Mode640x480x64K),
        NAMED(Mode640x480x16M),   NAMED(Mode800x600x32K),  NAMED(Mode800x600x64K),
        NAMED(Mode800x600x16M),   NAMED(Mode1024x768x32K), NAMED(Mode1024x768x64K),
    };
#undef NAMED
    // The depth is the power of two that gives the colour count: 32K is 2 to the 15th, 16M is 2 to
    // the 24th.
    const std::map<std::string, int> bitsOfColours = {
        {"16", 4}, {"256", 8}, {"32K", 15}, {"64K", 16}, {"16M", 24}};
    std::set<int> named;
    for (const auto &[index, name] : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(index >= 0 && index < ModeCount);
        // insert reports false for an index already present. With the range check above and the
        // size check at the end, this proves that the names and the rows match one to one.
        EXPECT_TRUE(named.insert(index).second) << "a second name for row " << index;
        const ModeRecord &m = ModeCatalogue[index];
        if (name == "ModeText80x25") {
            EXPECT_EQ(m.memoryModel, 0); // text
            // The text row stores its resolution in pixels, so dividing by the character cell
            // gives columns and rows.
            EXPECT_EQ(m.xResolution / m.charWidth, 80);
            EXPECT_EQ(m.yResolution / m.charHeight, 25);
            continue;
        }
        const bool tweaked = name.starts_with("ModeX");
        EXPECT_EQ(index < TweakedModeCount, tweaked);
        unsigned width = 0, height = 0;
        char colours[8] = {};
        // Skips "ModeX" or "Mode", then counts the conversions: "320x240" yields 2 and leaves
        // colours empty, "640x480x16M" yields 640, 480 and "16M", so 3. The limit of 7 characters
        // leaves room for the terminator.
        ASSERT_EQ(sscanf(name.c_str() + (tweaked ? 5 : 4), "%ux%ux%7s", &width, &height, colours),
                  tweaked ? 2 : 3);
        EXPECT_EQ(m.xResolution, width);
        EXPECT_EQ(m.yResolution, height);
        // Must stop the test on an unknown suffix, because at() in the next check would throw.
        ASSERT_TRUE(tweaked || bitsOfColours.count(colours)) << colours;
        EXPECT_EQ(m.bitsPerPixel, tweaked ? 8 : bitsOfColours.at(colours));
        EXPECT_EQ(m.memoryModel == 5, tweaked); // non-chain-4 256 colours
    }
    EXPECT_EQ(named.size(), size_t{ModeCount});
}

TEST_F(Screen, SetModeSendsTheModeRecordAndKeepsGeometryOnRefusal) {
    StartTrace();
    EXPECT_EQ(SetMode(15), 0);
    ASSERT_EQ(TraceEvents().size(), 1u);
    EXPECT_EQ(TraceEvents()[0], (TraceEvent{TraceModeRequest, 0x0B, 24, 640, 480, 0}));
    VIOMODEINFO mode{};
    // VioGetMode expects the caller to state the structure's length beforehand.
    mode.length = 34;
    VioGetMode(&mode, 0);
    EXPECT_EQ(mode.columns, 80);
    // 480 lines make 30 rows, so a character row counts as 16 lines.
    EXPECT_EQ(mode.rows, 30);

    setenv("TESSALY_ADAPTER", "vga", 1);
    AdapterReset();
    // The refused call still stores the geometry it was asked for: the width was 640 after mode 15
    // and is 800 now. A caller that stays in the old mode needs the old geometry back, which
    // SwitchMode takes care of.
    EXPECT_NE(SetMode(8), 0);
    EXPECT_EQ(ScreenWidth, 800);
    EXPECT_EQ(ScreenHeight, 600);
    EXPECT_EQ(BankGranularity, 65536);
}

TEST_F(Screen, TweakedModesProgramTheRegistersOnly) {
    // The three register sets, byte by byte: CRT controller 0x00-0x17, then
    // sequencer register 4 and the miscellaneous output register.
    struct Case {
        int mode;
        uint8_t crt[24];
        uint8_t memoryMode, miscOutput;
    } cases[] = {
        {ModeX320x240,
         {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0D, 0x3E, 0x00, 0x41, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0xEA, 0xAC, 0xDF, 0x28, 0x00, 0xE7, 0x06, 0xE3},
         0x06,
         0xE3},
        {ModeX320x400,
         {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3},
         0x06,
         0x63},
        {ModeX360x480,
         {0x6B, 0x59, 0x5A, 0x8E, 0x5E, 0x8A, 0x0D, 0x3E, 0x00, 0x40, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0xEA, 0xAC, 0xDF, 0x2D, 0x00, 0xE7, 0x06, 0xE3},
         0x06,
         0xE7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        AdapterReset();
        StartTrace();
        EXPECT_EQ(SetMode(static_cast<uint16_t>(c.mode)), 0);
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const TraceEvent &e : TraceEvents()) {
            ASSERT_EQ(e.kind, TracePortWrite) << "no mode request for a tweaked mode";
            writes.push_back({e.a, e.b});
        }
        // The order matters on a VGA. Writing 0 to 0x3C0 blanks the display, and 0 in CRT register
        // 0x11 lifts the write protection of registers 0-7, without which the loop's first eight
        // values would not take.
        std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x3C0, 0x00}, {0x3C2, c.miscOutput},
                                                               {0x3C4, 0x04}, {0x3C5, c.memoryMode},
                                                               {0x3D4, 0x11}, {0x3D5, 0x00}};
        // Ascending order keeps registers 0-7 writable long enough: each set's value for register
        // 0x11 has bit 7 on, which protects them again.
        for (uint32_t n = 0; n <= 0x17; ++n) {
            expected.push_back({0x3D4, n});
            expected.push_back({0x3D5, c.crt[n]});
        }
        // 0x20 at 0x3C0 turns the display back on, so it comes after the last CRT value.
        expected.push_back({0x3C0, 0x20});
        EXPECT_EQ(writes, expected);
        // The protection bit was lifted, so registers 0-7 took their values.
        EXPECT_EQ(Adapter.crt[0x06], c.crt[6]);
    }
}

TEST_F(Screen, SetPaletteWritesEachEntryByIndex) {
    for (int i = 0; i < 768; ++i)
        WorkPalette[i] = static_cast<uint8_t>(i % 64);
    // Makes entry 5 (bytes 15 to 17) pure red, which breaks the running pattern; a slip in the
    // entry's index would show at event 21 below.
    WorkPalette[15] = 63;
    WorkPalette[16] = 0;
    WorkPalette[17] = 0;
    StartTrace();
    SetPalette();
    const auto &events = TraceEvents();
    // Four writes for each of 256 entries: the index at 0x3C8, then red, green and blue. The index
    // is sent anew each time, not left to the DAC's own counting.
    ASSERT_EQ(events.size(), 1024u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(events[i * 4], (TraceEvent{TracePortWrite, 0x3C8, uint32_t(i), 0, 0, 0}));
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(events[i * 4 + 1 + c].b, WorkPalette[i * 3 + c]);
    }
    EXPECT_EQ(events[5 * 4 + 1].b, 63u);
    // Read back through the DAC.
    SavePalette();
    // The round trip is exact only because every value in WorkPalette is below 64.
    EXPECT_EQ(0, memcmp(SavedPalette, WorkPalette, 768));
}

TEST_F(Screen, RestoreWithoutSaveWritesBlack) {
    // An earlier test may have saved a palette in this global, so the state before any save is
    // made by hand.
    memset(SavedPalette, 0, sizeof SavedPalette);
    for (int i = 0; i < 768; ++i)
        WorkPalette[i] = 40;
    SetPalette();
    RestorePalette();
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(Adapter.dac[i], 0);
}

TEST_F(Screen, DacKeepsSixBitsAndWidensToEight) {
    // The DAC keeps the low six bits and does not scale: 0x40 has only bit 6 set and becomes 0.
    WriteDacEntry(7, 0xFF, 0x40, 0x3F);
    uint8_t r, g, b;
    ReadDacEntry(7, &r, &g, &b);
    EXPECT_EQ(r, 0x3F);
    EXPECT_EQ(g, 0x00);
    EXPECT_EQ(b, 0x3F);
    // All 64 values against the levels written out by hand.
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(WidenDac(static_cast<uint8_t>(v)), DacLevels[v]) << v;
}

TEST_F(Screen, PackedBankRoutinesAskBothRegisters) {
    Enter(6);
    StartTrace();
    SelectBank(1);
    ASSERT_EQ(TraceEvents().size(), 2u);
    EXPECT_EQ(TraceEvents()[0], (TraceEvent{TraceBankRequest, 1, 1, 2, 0, 0}));
    EXPECT_EQ(TraceEvents()[1], (TraceEvent{TraceBankRequest, 1, 1, 2, 1, 0}));
    // Only the index changes, not the adapter's mode, which shows that SelectBank chooses by
    // CurrentMode. Mode 5 fits in one window, so nothing is requested.
    CurrentMode = 5;
    StartTrace();
    SelectBank(3);
    EXPECT_TRUE(TraceEvents().empty());
    CurrentMode = 9;
    StartTrace();
    SelectBank(2);
    ASSERT_EQ(TraceEvents().size(), 2u);
    // Mode 9 also sends two requests, but with 1 in c where mode 6 sends 2.
    EXPECT_EQ(TraceEvents()[0].c, 1u);
}

TEST_F(Screen, RefusedBankRequestsSoundOneToneEach) {
    Enter(6);
    StartTrace();
    EXPECT_EQ(SelectBank(5000), 1); // beyond video memory
    std::vector<TraceEvent> tones;
    for (const TraceEvent &e : TraceEvents())
        if (e.kind == TraceTone) tones.push_back(e);
    // Both requests of the one selection are refused, and each sounds its own tone, 440 and then
    // 880.
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].a, 440u);
    EXPECT_EQ(tones[1].a, 880u);
    EXPECT_EQ(tones[0].b, 500u);
    EXPECT_EQ(Adapter.bank, 0u); // the window stayed where it was
    // Starts at a value the query cannot return here, so the 0 below must have been written by it.
    uint16_t bank = 99;
    BankPackedQuery(&bank);
    EXPECT_EQ(bank, 0);
}

TEST_F(Screen, PutBlock8SplitsRowsAtBankEdges) {
    Enter(6);
    std::vector<uint8_t> picture(640 * 480);
    // The row term keeps rows distinct: without it rows two apart would be equal, as 1280 * 7 is a
    // multiple of 256, and a misplaced row could pass.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 7 + i / 640);
    StartTrace();
    PutBlock8(ScreenBase, 0, 0, 640, 480, 0, 640, picture.data());
    // 640 * 480 is 307200 bytes, about 4.7 windows, hence banks 0 to 4, each selected once.
    EXPECT_EQ(SelectedBanks(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // What was drawn last is still in the window and has to be flushed before video memory is
    // compared.
    AdapterFlushWindow();
    EXPECT_EQ(0, memcmp(Adapter.videoMemory.data(), picture.data(), picture.size()));
    // One row alone: row 102 starts at 65280 and runs into bank 1, row 101
    // ends at 65280 inside bank 0, row 204 runs from bank 1 into bank 2.
    struct Case {
        int row;
        std::vector<uint32_t> banks;
    } cases[] = {{101, {0}}, {102, {0, 1}}, {204, {1, 2}}};
    for (const Case &c : cases) {
        // Wipes the full picture, so that the comparison can only succeed on the row drawn next.
        memset(Adapter.videoMemory.data(), 0, Adapter.videoMemory.size());
        StartTrace();
        PutBlock8(ScreenBase, 0, c.row, 640, 1, 0, 640, &picture[c.row * 640]);
        EXPECT_EQ(SelectedBanks(), c.banks) << c.row;
        AdapterFlushWindow();
        EXPECT_EQ(0, memcmp(&Adapter.videoMemory[c.row * 640], &picture[c.row * 640], 640))
            << c.row;
    }
}

TEST_F(Screen, RowEndingExactlyAtWindowEndMovesOnAtNextRow) {
    // Row 63 of 1024 bytes ends exactly at the window's end: bank 1 is
    // selected only when a row 64 follows.
    struct Case {
        int rows;
        std::vector<uint32_t> banks;
    } cases[] = {{64, {0}}, {70, {0, 1}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        Enter(10);
        std::vector<uint8_t> picture(1024 * c.rows, 0);
        // Row r holds r + 1, so the last byte of bank 0, the end of row 63, must read 64.
        for (int r = 0; r < c.rows; ++r)
            memset(&picture[r * 1024], r + 1, 1024);
        StartTrace();
        PutBlock8(ScreenBase, 0, 0, 1024, c.rows, 0, 1024, picture.data());
        EXPECT_EQ(SelectedBanks(), c.banks);
        AdapterFlushWindow();
        EXPECT_EQ(Adapter.videoMemory[65535], 64);
        EXPECT_EQ(0, memcmp(Adapter.videoMemory.data(), picture.data(), picture.size()));
    }
}

TEST_F(Screen, ClippedCopyTakesTheMiddleOfEachRow) {
    Enter(6);
    const int width = 700;
    std::vector<uint8_t> picture(width * 480);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i % 251);
    ClearScreen(ScreenBase, 0xEE);
    // Columns 5 up to but not including 645 are taken, 640 pixels out of each 700-byte row.
    PutBlockClip8(ScreenBase, 0, 0, width, 480, 0, 645, 5, picture.data());
    AdapterFlushWindow();
    for (int r = 0; r < 480; ++r)
        ASSERT_EQ(0, memcmp(&Adapter.videoMemory[r * 640], &picture[r * width + 5], 640)) << r;
    EXPECT_EQ(Adapter.videoMemory[640 * 480], 0xEE); // nothing past the screen
}

TEST_F(Screen, ZeroRowsOnlySelectsTheFirstBank) {
    Enter(6);
    uint8_t byte = 1;
    StartTrace();
    // Row 200 starts at byte 128000, inside bank 1. That bank is selected before the row count
    // matters, and the one-byte picture is enough because no row is copied.
    PutBlock8(ScreenBase, 0, 200, 640, 0, 0, 640, &byte);
    EXPECT_EQ(SelectedBanks(), (std::vector<uint32_t>{1}));
}

TEST_F(Screen, ClearScreenFillsWholeWindowsDownToBankZero) {
    // The count is the screen's bytes divided by 65536, plus one: 307200 gives 4 + 1 in mode 6.
    // Mode 10 has 786432 bytes, exactly 12 windows, and still clears 13. Mode 5 makes no requests.
    struct Case {
        int mode;
        uint32_t banks;
    } cases[] = {{5, 0}, {6, 5}, {10, 13}, {15, 15}};
    for (const Case &c : cases) {
        Enter(c.mode);
        StartTrace();
        ClearScreen(ScreenBase, 9);
        std::vector<uint32_t> expected;
        // Counts from banks - 1 down to 0, so that bank 0 is the one left selected.
        for (uint32_t b = c.banks; b-- > 0;)
            expected.push_back(b);
        EXPECT_EQ(SelectedBanks(), expected) << c.mode;
    }
    AdapterFlushWindow();
    // Mode 15 was cleared last. Its picture ends at byte 921600, but the fill runs to the end of
    // bank 14.
    EXPECT_EQ(Adapter.videoMemory[15 * 65536 - 1], 9);
}

TEST_F(Screen, PutBlock24WritesPixelsInTheModesByteOrder) {
    Enter(15);
    const int w = 800, h = 600;
    std::vector<uint8_t> picture(w * h * 3);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 13 + i / 2400);
    // Takes columns 10 to 649 of source rows 20 to 499; the offset w * 20 counts pixels, not
    // bytes.
    PutBlockClip24(ScreenBase, 0, 0, w, 480, (w * 20), 10 + 640, 10, picture.data());
    AdapterFlushWindow();
    // The first bank edge, byte 65536, is 256 bytes into row 34 and splits pixel 85, whose bytes
    // are 255 to 257 of that row. The loop therefore also covers pixels that lie in two banks.
    for (int r = 0; r < 480; ++r) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t *src = &picture[((r + 20) * w + 10 + x) * 3];
            const uint8_t *dst = &Adapter.videoMemory[r * 1920 + x * 3];
            ASSERT_EQ(dst[0], src[2]) << r << "," << x; // blue at the lowest address
            ASSERT_EQ(dst[1], src[1]);
            ASSERT_EQ(dst[2], src[0]);
        }
    }
    // Scan-out shows the source colours again.
    std::vector<uint32_t> pixels(640);
    AdapterScanOut(pixels.data(), 640, 300, 1);
    const uint8_t *src = &picture[((300 + 20) * w + 10 + 123) * 3];
    EXPECT_EQ(pixels[123], 0xFF000000u | src[0] << 16 | src[1] << 8 | src[2]);
}

TEST_F(Screen, RefusedSwitchKeepsModeGeometryAndScreen) {
    setenv("TESSALY_ADAPTER", "svga-256", 1);
    AdapterReset();
    Enter(6);
    for (int i = 0; i < 768; ++i)
        WorkPalette[i] = static_cast<uint8_t>(i & 63);
    memset(ScreenBase, 0x42, 65536);
    SwitchMode(15);
    EXPECT_EQ(CurrentMode, 6);
    EXPECT_EQ(ScreenWidth, 640);
    EXPECT_EQ(ScreenHeight, 480);
    EXPECT_EQ(ScreenBase[1000], 0x42);
    // The test never calls SetPalette, so the colours in the DAC were put there by SwitchMode,
    // even though the switch was refused.
    EXPECT_EQ(0, memcmp(Adapter.dac, WorkPalette, 768));

    SwitchMode(8);
    EXPECT_EQ(CurrentMode, 8);
    EXPECT_EQ(ScreenWidth, 800);
    EXPECT_EQ(ScreenHeight, 600);
    AdapterFlushWindow();
    // A switch that succeeds clears the screen; the 0x42 that survived the refusal is gone.
    EXPECT_EQ(Adapter.videoMemory[1000], 0);
}

TEST_F(Screen, SwitchToMode5ClearsOneBank) {
    Enter(6);
    StartTrace();
    SwitchMode(5);
    EXPECT_EQ(CurrentMode, 5);
    EXPECT_TRUE(SelectedBanks().empty()); // no bank requests in that mode
}

TEST_F(Screen, SmallVideoMemoryRefusesLargeModes) {
    // 1024 KB is 1048576 bytes: modes 10 (786432) and 15 (921600) fit, modes 12 (1310720) and 18
    // (1440000) do not.
    setenv("TESSALY_VRAM_KB", "1024", 1);
    AdapterReset();
    EXPECT_EQ(SetMode(10), 0);
    EXPECT_NE(SetMode(12), 0);
    EXPECT_NE(SetMode(18), 0);
    EXPECT_EQ(SetMode(15), 0);
}

// A card clock that moves 50 µs on every look, from half a millisecond into
// a retrace (retraces start every 1/70 s and last 1 ms).
int64_t SteppingClockNs = 0;
int64_t SteppingClock() {
    return SteppingClockNs += 50'000;
}

TEST_F(Screen, WaitVerticalRetraceReturnsAtTheStartOfARetrace) {
    constexpr int64_t period = 1'000'000'000 / 70;
    SteppingClockNs = 3 * period + 500'000;
    Adapter.clockNanoseconds = SteppingClock;
    ASSERT_TRUE(AdapterInRetrace());
    // The clock moves only when it is read, so a wait that polls always comes to an end without
    // real time passing.
    WaitVerticalRetrace();
    const bool inRetrace = AdapterInRetrace();
    const int64_t now = SteppingClockNs;
    Adapter.clockNanoseconds = nullptr;
    // The retrace under way was let pass: the wait ended in the next one,
    // within its first looks.
    EXPECT_TRUE(inRetrace);
    // The lower bound shows that the wait did not end in the retrace it started in; the upper one
    // allows about four looks, counting the one made after the wait.
    EXPECT_GE(now, 4 * period);
    EXPECT_LT(now, 4 * period + 200'000);
}

// A card clock that moves only when looked at (1 µs) or slept on.
struct SleepingClock {
    int64_t ns = 0;
    int looks = 0;
    int64_t slept = 0;
} Sleeper;
int64_t SleeperClock() {
    ++Sleeper.looks;
    return Sleeper.ns += 1'000;
}
// Sleeping moves the clock by exactly the time asked for, so a sleep that is too long shows up as
// a late end.
void SleeperSleep(int64_t ns) {
    Sleeper.slept += ns;
    Sleeper.ns += ns;
}

TEST_F(Screen, WaitVerticalRetraceSleepsUntilTheRetraceInsteadOfLooking) {
    constexpr int64_t period = 1'000'000'000 / 70;
    Adapter.clockNanoseconds = SleeperClock;
    Adapter.sleepNanoseconds = SleeperSleep;
    // From the middle of a retrace, from the middle of a frame, and from its
    // last microseconds: each wait ends at the next retrace's start, after a
    // few looks at the clock and one sleep for each change of the bit.
    for (int64_t start : {3 * period + 500'000, 5 * period + 7'000'000, 8 * period - 3'000}) {
        SCOPED_TRACE(start);
        Sleeper = SleepingClock{start, 0, 0};
        // The start of the next period: a start 3 µs before period 8 rounds down to 7, so the wait
        // must end at 8 * period.
        const int64_t next = (start / period + 1) * period;
        WaitVerticalRetrace();
        EXPECT_GE(Sleeper.ns, next);
        EXPECT_LT(Sleeper.ns, next + 10'000);
        // Polling through a frame at 1 µs a look would take thousands of looks.
        EXPECT_LE(Sleeper.looks, 6);
        // The 10 µs allowance leaves time for the looks themselves. For the last start the bound
        // is negative, so no sleep is demanded there.
        EXPECT_GE(Sleeper.slept, next - start - 10'000);
    }
}

// Processor time used by all threads of this process; time spent asleep does not count.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// On the host's clock: ten waits take ten frames or nearly so (a wait that
// starts in a retrace lets it pass), yet the processor sleeps through them.
TEST_F(Screen, WaitVerticalRetraceOnTheHostClockKeepsTheTimingAndSleeps) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (int i = 0; i < 10; ++i)
        WaitVerticalRetrace();
    const double cpu = ProcessCpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ten waits end at ten retrace starts, which span nine whole periods; the first wait may be
    // short.
    EXPECT_GE(wall, 9.0 / 70);
    EXPECT_LT(cpu, wall / 4) << "the waits spun the processor";
}

} // namespace
