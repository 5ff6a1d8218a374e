// The card and the displays above it: a mode set clears video memory and
// nothing is shown between it and the new mode's first drawing; the rows
// reported changed are the rows written, and which rows are black is told
// from the memory; where a mode goes on the monitor and how its pixels are
// scaled there; the choice of display; and the key wait that sleeps until
// a deadline.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/ports.h"
#include "platform/card/scan_out.h"
#include "platform/card/trace.h"
#include "platform/host/clock.h"
#include "platform/host/key_queue.h"
#include "platform/host/keyboard.h"
#include "platform/host/monitor_fit.h"
#include "platform/host/monitor_scale.h"
#include "tests/support/gif_writer.h"
#include "tests/support/test_files.h"
#include "viewer/program.h"

namespace {

class Card : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("TESSALY_ADAPTER");
        unsetenv("TESSALY_VRAM_KB");
        AdapterReset();
    }
};

TEST_F(Card, AModeChangeClearsVideoMemoryAndTheModeInForceKeepsIt) {
    const struct {
        uint8_t bits;
        uint16_t width, height;
        bool cleared;
    } steps[] = {
        {8, 640, 480, true},   // from the text mode
        {8, 640, 480, false},  // the mode in force again
        {8, 800, 600, true},   // another size
        {16, 800, 600, true},  // another depth at the same size
        {8, 9999, 9999, false} // refused: nothing changes
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                     std::to_string(s.bits));
        ASSERT_EQ(AdapterSelectBank(0), 0);
        memset(Adapter.window, 0x5A, AdapterWindowSize);
        ASSERT_EQ(AdapterSelectBank(3), 0); // bank 0 written back
        Adapter.window[17] = 0xA5;
        const int result = AdapterSetMode(true, s.bits, s.width, s.height);
        EXPECT_EQ(result == 0, s.width != 9999);
        AdapterFlushWindow();
        const uint8_t bank0 = s.cleared ? 0x00 : 0x5A, bank3 = s.cleared ? 0x00 : 0xA5;
        EXPECT_EQ(Adapter.videoMemory[0], bank0);
        EXPECT_EQ(Adapter.videoMemory[AdapterWindowSize - 1], bank0);
        EXPECT_EQ(Adapter.videoMemory[3 * AdapterWindowSize + 17], bank3);
        EXPECT_EQ(Adapter.bank, 3u); // the window stays where it was
    }
}

TEST_F(Card, ChangedRowsAreTheRowsWrittenSinceTheLastLook) {
    ASSERT_EQ(AdapterSetMode(true, 8, 640, 480), 0);
    int first = -1, rows = -1;
    auto take = [&] {
        AdapterTakeChangedRows(&first, &rows);
        return std::pair{first, rows};
    };
    EXPECT_EQ(take(), (std::pair{0, 480})) << "a new mode is new throughout";
    EXPECT_FALSE(AdapterScreenChanged());
    EXPECT_EQ(take().second, 0) << "nothing written, nothing changed";

    Adapter.window[640 * 10 + 5] = 1; // row 10 of bank 0, in the window
    Adapter.window[640 * 12] = 1;     // row 12
    EXPECT_TRUE(AdapterScreenChanged());
    EXPECT_TRUE(AdapterScreenChanged()) << "asking marks nothing";
    EXPECT_EQ(take(), (std::pair{10, 3}));
    Adapter.window[640 * 12] = 1; // the same value again: no change
    EXPECT_EQ(take().second, 0);

    // Bank 1 (rows 102 to 204) written, then left for bank 2: the banks the
    // window left (0 and 1) count whole, the bank it is in by what differs.
    ASSERT_EQ(AdapterSelectBank(1), 0);
    Adapter.window[0] = 7;
    ASSERT_EQ(AdapterSelectBank(2), 0);
    EXPECT_EQ(take(), (std::pair{0, 205}));
    EXPECT_EQ(take().second, 0);

    AdapterPortWrite(0x3C8, 0); // a DAC change recolours every row
    AdapterPortWrite(0x3C9, 63);
    EXPECT_EQ(take(), (std::pair{0, 480}));
}

TEST_F(Card, RowsAreKnownBlackFromZeroBytesWhenZeroShowsBlack) {
    ASSERT_EQ(AdapterSetMode(true, 8, 640, 480), 0);
    EXPECT_TRUE(AdapterRowsBlack(0, 480)) << "a new mode is black, the DAC black";
    Adapter.window[640 * 5 + 3] = 9; // row 5, in the window: looked at too
    EXPECT_TRUE(AdapterRowsBlack(0, 5));
    EXPECT_FALSE(AdapterRowsBlack(0, 6));
    EXPECT_TRUE(AdapterRowsBlack(6, 474));
    AdapterPortWrite(0x3C8, 0); // entry 0 no longer black: zero bytes show it
    AdapterPortWrite(0x3C9, 1);
    EXPECT_FALSE(AdapterRowsBlack(6, 474));
    AdapterPortRead(0x3DA); // the display off: black whatever memory holds
    AdapterPortWrite(0x3C0, 0x00);
    EXPECT_TRUE(AdapterRowsBlack(0, 480));
    AdapterPortRead(0x3DA);
    AdapterPortWrite(0x3C0, 0x20);

    // Direct colour: zero is black whatever the DAC holds.
    ASSERT_EQ(AdapterSetMode(true, 24, 640, 480), 0);
    EXPECT_TRUE(AdapterRowsBlack(0, 480));
    Adapter.window[1920 * 2] = 1;
    EXPECT_FALSE(AdapterRowsBlack(2, 1));
    // Rows reaching past the memory are cut at its end.
    EXPECT_TRUE(AdapterRowsBlack(100000, 10));
}

// The window, sized once from the desktop's usable area less the window's
// frame: the card's largest mode at the largest whole scale that fits, or
// shrunk to fit; the largest mode itself when the area is unknown. The
// window and its frame are centred in the usable area.
TEST_F(Card, TheWindowHoldsTheLargestModeOnTheDesktop) {
    constexpr WindowFrame NoFrame{0, 0, 0, 0}, TitleBar{1, 1, 20, 5};
    const struct {
        DesktopArea usable;
        WindowFrame frame;
        int width, height, x, y;
    } cases[] = {
        {{0, 0, 1600, 1200}, NoFrame, 1280, 1024, 160, 88},
        {{0, 0, 3840, 2160}, TitleBar, 2560, 2048, 639, 43},
        // A laptop's screen with a 40-line panel at the bottom: the height
        // limits, the window with its frame fills it.
        {{0, 0, 1366, 728}, TitleBar, 878, 703, 243, 0},
        {{0, 0, 1366, 768}, GuessedFrame, 910, 728, 228, 0},
        // A panel on the left and on top: the place follows the area.
        {{64, 30, 1856, 1050}, TitleBar, 1280, 1024, 64 + 287, 30},
        // A frame that leaves no room still leaves a window.
        {{0, 0, 800, 600}, {0, 0, 0, 700}, 1, 1, 399, 0},
        {{0, 0, 0, 0}, NoFrame, 1280, 1024, 0, 0},
    };
    for (const auto &c : cases) {
        int width = 0, height = 0, x = -1, y = -1;
        MonitorWindowSize(c.usable, c.frame, &width, &height);
        MonitorWindowPlace(c.usable, c.frame, width, height, &x, &y);
        EXPECT_EQ(std::vector({width, height, x, y}), std::vector({c.width, c.height, c.x, c.y}))
            << c.usable.width << "x" << c.usable.height << " frame top " << c.frame.top;
    }
    setenv("TESSALY_ADAPTER", "vga", 1); // 320 x 200 and 640 x 480 only
    AdapterReset();
    int width = 0, height = 0;
    MonitorWindowSize({0, 0, 1600, 1200}, NoFrame, &width, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(1280, 960));
    unsetenv("TESSALY_ADAPTER");
}

// The window's pixels: a row repeated by the whole scale across and down,
// sharp; a place smaller than the mode sampled smoothly.
TEST(Monitor, WholeScalesRepeatPixelsAndSmallerPlacesBlend) {
    const uint32_t row[3] = {0xFF112233, 0xFF445566, 0xFF778899};
    for (int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        const int pitch = 3 * scale + 2; // a wider image: its edge untouched
        std::vector<uint32_t> out(size_t(pitch) * scale, 0xDEADBEEF);
        RepeatRow(row, 3, scale, out.data(), pitch);
        for (int y = 0; y < scale; ++y) {
            for (int x = 0; x < 3 * scale; ++x)
                EXPECT_EQ(out[size_t(y) * pitch + x], row[x / scale]) << x << "," << y;
            EXPECT_EQ(out[size_t(y) * pitch + 3 * scale], 0xDEADBEEF);
        }
    }

    // 4 x 4 halved: red on the left and blue on the right stay so, each
    // place pixel covering one colour; a black and white chequer of single
    // pixels becomes grey.
    std::vector<uint32_t> halves(16), chequer(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            halves[y * 4 + x] = x < 2 ? 0xFFFF0000 : 0xFF0000FF;
            chequer[y * 4 + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
        }
    const MonitorPlace half{0, 0, 2, 2, true};
    std::vector<uint32_t> out(4);
    SmoothPlaceRows(halves.data(), 4, 4, half, 0, 2, out.data(), 2);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF}));
    SmoothPlaceRows(chequer.data(), 4, 4, half, 0, 2, out.data(), 2);
    for (uint32_t p : out)
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(p >> shift & 0xFF), 127, 1) << std::hex << p;
    // The second row alone lands at the start of out.
    std::fill(out.begin(), out.end(), 0);
    SmoothPlaceRows(halves.data(), 4, 4, half, 1, 1, out.data(), 2);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF, 0, 0}));

    EXPECT_TRUE(RowIsBlack(std::vector<uint32_t>{0xFF000000, 0xFF000000}.data(), 2));
    EXPECT_FALSE(RowIsBlack(std::vector<uint32_t>{0xFF000000, 0xFF000001}.data(), 2));
}

TEST(Monitor, EachModeAtTheLargestWholeScaleThatFitsCentred) {
    const struct {
        int width, height, roomWidth, roomHeight;
        MonitorPlace place;
    } cases[] = {
        // The window on desktops: the card's largest mode, 1280 x 1024.
        {1280, 1024, 1600, 1160, {160, 68, 1280, 1024, false}},
        {1280, 1024, 3840, 2120, {640, 36, 2560, 2048, false}},
        {1280, 1024, 1366, 728, {228, 0, 910, 728, true}}, // only a smaller shape fits
        // Modes in a 1280 x 1024 window and on a 1600 x 1200 screen.
        {640, 480, 1280, 1024, {0, 32, 1280, 960, false}},
        {800, 600, 1280, 1024, {240, 212, 800, 600, false}},
        {320, 200, 1280, 1024, {0, 112, 1280, 800, false}},
        {1280, 1024, 1280, 1024, {0, 0, 1280, 1024, false}},
        {800, 600, 1600, 1200, {0, 0, 1600, 1200, false}},
        {640, 480, 1600, 1200, {160, 120, 1280, 960, false}},
        // A window made small by hand: smooth and whole, its shape kept.
        {640, 480, 320, 400, {0, 80, 320, 240, true}},
        {640, 480, 0, 400, {0, 0, 0, 0, false}},
    };
    for (const auto &c : cases) {
        const MonitorPlace p = FitOnMonitor(c.width, c.height, c.roomWidth, c.roomHeight);
        EXPECT_EQ(
            std::vector({p.x, p.y, p.width, p.height, int(p.smooth)}),
            std::vector({c.place.x, c.place.y, c.place.width, c.place.height, int(c.place.smooth)}))
            << c.width << "x" << c.height << " in " << c.roomWidth << "x" << c.roomHeight;
    }
}

// ---- the choice of display, in the real program ---------------------------

TEST(DisplayChoice, ANamedDisplayThatCannotBeUsedEndsWithOneLine) {
    std::string gif = WritePatternGif(64, 48);
    std::string errors = TempPath("stderr.txt");
    const struct {
        const char *setting;
        int status;
        const char *line; // the start of the one line on standard error; "" for none
    } cases[] = {
        {"TESSALY_DISPLAY=sdl", 255, "tessaly: TESSALY_DISPLAY=sdl, but no display can be opened"},
        {"TESSALY_DISPLAY=bogus", 255,
         "tessaly: TESSALY_DISPLAY=bogus is not a display; use sdl, console, terminal or none\n"},
        {"TESSALY_DISPLAY=terminal", 255,
         "tessaly: TESSALY_DISPLAY=terminal, but standard input and output are not a terminal"},
        {"TESSALY_DISPLAY=console", 255,
         "tessaly: TESSALY_DISPLAY=console, but standard input is not a virtual terminal\n"},
        // The automatic choice finds neither a display nor a terminal and
        // takes `none`, whose empty key script ends at once; SDL's drivers
        // say nothing on the way.
        {"-u TESSALY_DISPLAY", 0, ""},
        {"TESSALY_DISPLAY=", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        std::string out;
        const int status = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "
                                      "-u SDL_VIDEODRIVER " +
                                          std::string(c.setting) +
                                          " SDL_AUDIODRIVER=dummy timeout 20 " TESSALY_BINARY " " +
                                          gif + " </dev/null 2>" + errors,
                                      &out);
        EXPECT_EQ(status, c.status) << "124: still waiting for a key after 20 s";
        EXPECT_EQ(out, "") << "nothing on standard output";
        std::vector<uint8_t> bytes = ReadFileBytes(errors);
        std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.rfind(c.line, 0), 0u) << text;
        if (*c.line) {
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

// ---- the mode set in a whole run ------------------------------------------

// The viewer run in this process, with the screen's showing traced: between
// a successful mode request and the clear of the new screen (its first bank
// request), the screen is never shown; each mode is shown after it.
TEST(ModeSet, NothingIsShownBetweenAModeSetAndTheClear) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string gif = WritePatternGif(900, 700);
    auto run = [&] {
        alarm(60); // a hang in the child fails the test
        setenv("TESSALY_DISPLAY", "none", 1);
        setenv("TESSALY_KEYS", "-,-,+,+,+,-,esc", 1);
        StartTrace(TraceRequestsAndShows);
        char program[] = "tessaly";
        std::vector<char *> argv = {program, gif.data(), nullptr};
        int status = ProgramEntry(2, argv.data());
        StopTrace();
        if (status != 0) {
            fprintf(stderr, "the viewer ended with %d\n", status);
            exit(1);
        }
        bool afterModeSet = false, clearSeen = false;
        int modeSets = 0;
        std::string faults;
        for (const TraceEvent &e : TraceEvents()) {
            if (e.kind == TraceModeRequest && e.e == 0 && (e.a & 0x02)) {
                if (afterModeSet && !clearSeen) faults += "a mode set never shown; ";
                afterModeSet = true;
                clearSeen = false;
                ++modeSets;
            } else if (e.kind == TraceBankRequest && afterModeSet) {
                clearSeen = true;
            } else if (e.kind == TraceShow && afterModeSet) {
                if (!clearSeen)
                    faults += "shown " + std::to_string(e.a) + "x" + std::to_string(e.b) +
                              " before the clear; ";
                afterModeSet = false;
            }
        }
        if (afterModeSet) faults += "the last mode set was never shown; ";
        if (modeSets != 7) faults += "mode sets: " + std::to_string(modeSets) + "; ";
        fprintf(stderr, "%s\n", faults.empty() ? "in order" : faults.c_str());
        exit(faults.empty() ? 0 : 1);
    };
    // 1024 x 768 first, then down to 640 x 480, up to 1280 x 1024 and one
    // step down: seven graphics modes set.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "in order");
}

// ---- waiting for a key until a deadline -----------------------------------

class KeyWait : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TESSALY_DISPLAY", "none", 1);
        AdapterReset();
        ASSERT_EQ(AdapterSetMode(true, 8, 320, 200), 0);
        ClearKeyQueue();
    }
};

TEST_F(KeyWait, EndsAtTheDeadlineOrWhenTheKeyComesAndLeavesTheKey) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The script is read once per process: each case runs in its own.
    auto run = [] {
        alarm(60); // a hang in the child fails the test
        setenv("TESSALY_KEYS", "wait:150,x", 1);
        const uint32_t start = MillisecondCounter();
        if (WaitKeyUntil(start + 40)) {
            fprintf(stderr, "a key before the script gave one\n");
            exit(1);
        }
        const uint32_t deadline = MillisecondCounter() - start;
        if (deadline < 40) {
            fprintf(stderr, "ended %u ms after start, before the deadline\n", deadline);
            exit(1);
        }
        // The key comes at 150 ms, long before this deadline.
        if (!WaitKeyUntil(start + 60000)) {
            fprintf(stderr, "no key\n");
            exit(1);
        }
        const uint32_t keyAt = MillisecondCounter() - start;
        if (keyAt < 150) {
            fprintf(stderr, "the key came at %u ms, before the script gave it\n", keyAt);
            exit(1);
        }
        // Still there, for the read; a key waiting counts even past the deadline.
        if (!WaitKeyUntil(start) || ReadKey() != 'x') {
            fprintf(stderr, "the key was not left for the read\n");
            exit(1);
        }
        fprintf(stderr, "key at %u ms\n", keyAt);
        exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "key at");
}

} // namespace
