// The `terminal` display: key sequences, the picture's place in the
// terminal, the Linux console check, and whole runs of the viewer inside
// tmux showing, panning and giving the terminal back on every way out.
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/area_scale.h"
#include "platform/host/console_access.h"
#include "platform/host/key_codes.h"
#include "platform/host/terminal_draw.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_query.h"
#include "tests/support/gif_writer.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"
#include "tests/support/visible_screen.h"

namespace {

// Every key of the bytes, as the console read gives them.
std::vector<uint8_t> Translate(const std::string &text, bool complete = true) {
    std::vector<uint8_t> keys;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text.data());
    int count = static_cast<int>(text.size());
    int used = 0;
    while (used < count) {
        uint8_t out[2];
        int outCount = 0;
        int n = TranslateTerminalKey(bytes + used, count - used, complete, out, &outCount);
        if (n <= 0) break;
        keys.insert(keys.end(), out, out + outCount);
        used += n;
    }
    return keys;
}

std::vector<uint8_t> Cursor(uint8_t scan) {
    return {KeyPrefixCursor, scan};
}
std::vector<uint8_t> Function(int n) {
    return {KeyPrefixExtended, static_cast<uint8_t>(ScanF1 + n - 1)};
}

TEST(TerminalKeys, SequencesOfTheCommonTerminalsBecomePcKeys) {
    const struct {
        const char *bytes;
        std::vector<uint8_t> keys;
    } cases[] = {
        {"\x1b[A", Cursor(ScanUp)},
        {"\x1b[B", Cursor(ScanDown)},
        {"\x1b[C", Cursor(ScanRight)},
        {"\x1b[D", Cursor(ScanLeft)},
        {"\x1bOA", Cursor(ScanUp)},       // application cursor mode
        {"\x1b[1;5C", Cursor(ScanRight)}, // with Ctrl
        // Home and End as xterm, its application mode, rxvt and the console send them.
        {"\x1b[H", Cursor(ScanHome)},
        {"\x1bOH", Cursor(ScanHome)},
        {"\x1b[1~", Cursor(ScanHome)},
        {"\x1b[7~", Cursor(ScanHome)},
        {"\x1b[F", Cursor(ScanEnd)},
        {"\x1bOF", Cursor(ScanEnd)},
        {"\x1b[4~", Cursor(ScanEnd)},
        {"\x1b[8~", Cursor(ScanEnd)},
        {"\x1b[2~", Cursor(ScanIns)},
        {"\x1b[3~", Cursor(ScanDel)},
        {"\x1b[5~", Cursor(ScanPgUp)},
        {"\x1b[6~", Cursor(ScanPgDn)},
        {"\x1bOP", Function(1)},
        {"\x1bOQ", Function(2)},
        {"\x1bOR", Function(3)},
        {"\x1bOS", Function(4)},
        {"\x1b[11~", Function(1)},
        {"\x1b[12~", Function(2)},
        {"\x1b[13~", Function(3)},
        {"\x1b[14~", Function(4)},
        {"\x1b[15~", Function(5)},
        {"\x1b[17~", Function(6)},
        {"\x1b[18~", Function(7)},
        {"\x1b[19~", Function(8)},
        {"\x1b[20~", Function(9)},
        {"\x1b[21~", Function(10)},
        {"\x1b[1;2P", Function(1)}, // Shift+F1
        {"\x1b[[A", Function(1)},   // the Linux console
        {"\x1b[[E", Function(5)},
        {"\r", {KeyEnter}},
        {"\n", {KeyEnter}},
        {"\x7f", {8}},
        {"+-M", {'+', '-', 'M'}},
        {"\x1b[99~", {}}, // unknown: dropped whole
        {"\x1b[C\x1b[4~", {KeyPrefixCursor, ScanRight, KeyPrefixCursor, ScanEnd}},
    };
    for (const auto &c : cases) {
        std::string text = c.bytes;
        EXPECT_EQ(Translate(text), c.keys) << "bytes " << text.substr(1);
    }
}

TEST(TerminalKeys, LoneEscapeIsToldFromTheStartOfASequence) {
    // Bytes that may still grow into a sequence wait for more...
    for (const char *partial : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5", "\x1b[["}) {
        uint8_t out[2];
        int outCount = -1;
        EXPECT_EQ(TranslateTerminalKey(reinterpret_cast<const uint8_t *>(partial),
                                       static_cast<int>(strlen(partial)), false, out, &outCount),
                  0)
            << partial + 1;
        EXPECT_EQ(outCount, 0);
    }
    // ...and when no more come, the ESC is the Escape key and the rest typed keys.
    EXPECT_EQ(Translate("\x1b"), std::vector<uint8_t>{KeyEscape});
    EXPECT_EQ(Translate("\x1b["), (std::vector<uint8_t>{KeyEscape, '['}));
    EXPECT_EQ(Translate("\x1b[1"), (std::vector<uint8_t>{KeyEscape, '[', '1'}));
    // ESC before another ESC or a plain key (Alt+key) is Escape on its own.
    EXPECT_EQ(Translate("\x1b\x1b[A"), (std::vector<uint8_t>{KeyEscape, KeyPrefixCursor, ScanUp}));
    EXPECT_EQ(Translate("\x1bx"), (std::vector<uint8_t>{KeyEscape, 'x'}));
}

TEST(TerminalPicture, CellSizeComesFromThePixelSizeWhenTheTerminalGivesOne) {
    const struct {
        int columns, rows, pixelWidth, pixelHeight;
        int cellWidth, cellHeight;
    } cases[] = {
        {160, 50, 0, 0, 10, 20},     // not reported
        {160, 50, 1440, 900, 9, 18}, // reported
        {80, 24, 640, 0, 10, 20},    // half a report is no report
        {80, 24, 40, 12, 10, 20},    // less than a pixel a cell
        {0, 0, 1000, 1000, 10, 20},  // no size at all
    };
    for (const auto &c : cases) {
        TerminalGeometry g = TerminalGeometryFrom(c.columns, c.rows, c.pixelWidth, c.pixelHeight);
        EXPECT_EQ(g.cellWidth, c.cellWidth) << c.pixelWidth << "x" << c.pixelHeight;
        EXPECT_EQ(g.cellHeight, c.cellHeight) << c.pixelWidth << "x" << c.pixelHeight;
    }
}

TEST(TerminalPicture, FitsTheTerminalCentredWithItsAspectKept) {
    const struct {
        int width, height, columns, rows, cellWidth, cellHeight;
        TerminalPictureMode mode;
        TerminalPlacement expected;
    } cases[] = {
        // 1280 x 1024 in 200 x 60 cells of 10 x 20: the height limits.
        {1280, 1024, 200, 60, 10, 20, TerminalSymbols, {25, 0, 150, 60}},
        // 640 x 480 in 160 x 50: 1333 x 1000 pixels of cells.
        {640, 480, 160, 50, 10, 20, TerminalSymbols, {13, 0, 133, 50}},
        {640, 480, 100, 30, 10, 20, TerminalSymbols, {10, 0, 80, 30}},
        // A wide terminal of few rows and a narrow one of many.
        {800, 600, 300, 20, 10, 20, TerminalSymbols, {123, 0, 53, 20}},
        {800, 600, 40, 100, 10, 20, TerminalSymbols, {0, 42, 40, 15}},
        // Small pictures grow to fill the terminal.
        {320, 200, 80, 24, 10, 20, TerminalSymbols, {1, 0, 77, 24}},
        // Images leave the last row free.
        {640, 480, 160, 50, 10, 20, TerminalSixel, {14, 0, 131, 49}},
        {640, 480, 160, 50, 8, 16, TerminalKitty, {14, 0, 131, 49}},
        // At least one cell, never more than the terminal.
        {4000, 1, 80, 24, 10, 20, TerminalSymbols, {0, 11, 80, 1}},
        {1, 4000, 80, 24, 10, 20, TerminalSymbols, {39, 0, 1, 24}},
        // Nothing to show or nowhere to show it.
        {0, 480, 80, 24, 10, 20, TerminalSymbols, {0, 0, 0, 0}},
        {640, 480, 0, 0, 10, 20, TerminalSymbols, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        TerminalGeometry g{c.columns, c.rows, c.cellWidth, c.cellHeight};
        TerminalPlacement p = FitPictureToTerminal(c.width, c.height, g, c.mode);
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                           std::to_string(c.columns) + "x" + std::to_string(c.rows);
        EXPECT_EQ(p.left, c.expected.left) << what;
        EXPECT_EQ(p.top, c.expected.top) << what;
        EXPECT_EQ(p.columns, c.expected.columns) << what;
        EXPECT_EQ(p.rows, c.expected.rows) << what;
    }
}

// Scaling by area: each target pixel averages the source it covers, and a
// region made on its own equals the same region of the whole.
TEST(TerminalPicture, AreaScalingAveragesWhatEachPixelCovers) {
    struct Case {
        std::vector<uint32_t> source;
        int sourceWidth, targetWidth;
        std::vector<uint32_t> expected;
    } cases[] = {
        {{0x000000, 0xFFFFFF}, 2, 2, {0xFF000000, 0xFFFFFFFF}},   // the same size
        {{0x000000, 0x646464}, 2, 1, {0xFF323232}},               // two into one
        {{0x102030}, 1, 3, {0xFF102030, 0xFF102030, 0xFF102030}}, // one into three
        {{0x000000, 0x0000C0}, 2, 3, {0xFF000000, 0xFF000060, 0xFF0000C0}},
        {{0x000000, 0x000000, 0x0000FF}, 3, 2, {0xFF000000, 0xFF0000AA}},
    };
    for (const Case &c : cases) {
        const AreaScaleAxis columns = AreaScaleAxisFor(c.sourceWidth, c.targetWidth);
        const AreaScaleAxis rows = AreaScaleAxisFor(1, 1);
        std::vector<uint32_t> out(c.expected.size());
        AreaScaleRegion(c.source.data(), c.sourceWidth, columns, rows, 0, 0, c.targetWidth, 1,
                        out.data(), c.targetWidth);
        EXPECT_EQ(out, c.expected) << c.sourceWidth << " to " << c.targetWidth;
    }
    // A 37 x 23 picture to 80 x 16: regions agree with the whole.
    std::vector<uint32_t> picture(37 * 23);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    const AreaScaleAxis columns = AreaScaleAxisFor(37, 80), rows = AreaScaleAxisFor(23, 16);
    std::vector<uint32_t> whole(80 * 16), part(24 * 8);
    AreaScaleRegion(picture.data(), 37, columns, rows, 0, 0, 80, 16, whole.data(), 80);
    AreaScaleRegion(picture.data(), 37, columns, rows, 40, 8, 24, 8, part.data(), 24);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(part[y * 24 + x], whole[(8 + y) * 80 + 40 + x]) << x << "," << y;
    int first = 0, end = 0;
    AreaScaleSourceSpan(columns, 40, 64, &first, &end);
    EXPECT_EQ(first, 18); // 40 * 37 / 80 = 18.5
    EXPECT_EQ(end, 30);   // 64 * 37 / 80 = 29.6, so pixel 29 is the last read
}

TEST(TerminalPicture, ModeSettingNamesTheModes) {
    TerminalPictureMode mode = TerminalSymbols;
    EXPECT_TRUE(ParseTerminalMode("kitty", &mode));
    EXPECT_EQ(mode, TerminalKitty);
    EXPECT_TRUE(ParseTerminalMode("sixel", &mode));
    EXPECT_EQ(mode, TerminalSixel);
    EXPECT_TRUE(ParseTerminalMode("iterm2", &mode));
    EXPECT_EQ(mode, TerminalIterm2);
    EXPECT_TRUE(ParseTerminalMode("symbols", &mode));
    EXPECT_EQ(mode, TerminalSymbols);
    for (const char *wrong : {"", "Kitty", "sixels", "auto"})
        EXPECT_FALSE(ParseTerminalMode(wrong, &mode)) << wrong;
    EXPECT_FALSE(ParseTerminalMode(nullptr, &mode));
}

#ifdef TESSALY_HAVE_CHAFA
// An animation's frames: after the first, only the cells that changed are
// sent, and the screen they leave is the one a full redraw of the last
// frame gives, cell for cell.
TEST(TerminalPicture, ChangedCellsOnlyAndTheScreenEqualsAFullRedraw) {
    const TerminalGeometry g{120, 40, 10, 20};
    const int width = 320, height = 200;
    std::vector<uint32_t> pixels(size_t(width) * height);
    // Bands of colour with a ball of another colour that moves.
    auto drawFrame = [&](int ballX, int ballY) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t rgb = ((x / 40 + y / 25) % 2) ? 0x3060C0u : 0xE0D020u;
                rgb += uint32_t(y / 4) << 8;
                const int dx = x - ballX, dy = y - ballY;
                if (dx * dx + dy * dy < 15 * 15) rgb = 0xC02020u + uint32_t(dx + 15);
                pixels[size_t(y) * width + x] = 0xFF000000u | rgb;
            }
    };
    // The terminal is told by the environment, read at the first drawing.
    setenv("TERM", "xterm-256color", 1);
    {
        TerminalDrawRelease();
        VisibleScreen animated(g.columns, g.rows);
        drawFrame(60, 60);
        std::string first;
        ASSERT_TRUE(
            TerminalDrawFrame(pixels.data(), width, height, g, TerminalSymbols, true, &first));
        animated.Apply(first);
        size_t largest = 0;
        for (int step = 1; step <= 12; ++step) {
            drawFrame(60 + 13 * step, 60 + (step % 5) * 9);
            std::string next;
            ASSERT_TRUE(
                TerminalDrawFrame(pixels.data(), width, height, g, TerminalSymbols, false, &next));
            EXPECT_EQ(next.find("\x1b[2J"), std::string::npos);
            largest = std::max(largest, next.size());
            animated.Apply(next);
        }
        EXPECT_LT(largest * 4, first.size()) << "a moving ball costs a part of a whole frame";
        std::string still;
        ASSERT_TRUE(
            TerminalDrawFrame(pixels.data(), width, height, g, TerminalSymbols, false, &still));
        EXPECT_LT(still.size(), 16u) << "an unchanged frame sends nothing but a reset";

        // The last frame drawn anew, every cell worked out again.
        TerminalDrawRelease();
        VisibleScreen whole(g.columns, g.rows);
        std::string redraw;
        ASSERT_TRUE(
            TerminalDrawFrame(pixels.data(), width, height, g, TerminalSymbols, true, &redraw));
        whole.Apply(redraw);
        EXPECT_EQ(DifferingCells(animated, whole), 0);
        // After the screen may have been disturbed, the next frame is whole.
        TerminalForgetShownCells();
        std::string again;
        ASSERT_TRUE(
            TerminalDrawFrame(pixels.data(), width, height, g, TerminalSymbols, false, &again));
        EXPECT_GT(again.size() * 2, redraw.size());
    }
    TerminalDrawRelease();
}
#endif

#ifdef TESSALY_HAVE_CHAFA
// The escape output itself: each row of symbols placed by the cursor at the
// centred position, kitty images deleting the previous one first.
TEST(TerminalPicture, FrameIsDrawnAtItsPlacement) {
    // The terminal is told by the environment, read at the first drawing.
    setenv("TERM", "xterm-256color", 1);
    std::vector<uint32_t> pixels(64 * 32);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | (i % 64 < 32 ? 0xFF0000u : 0x0000FFu);
    TerminalGeometry g{40, 10, 10, 20};
    const TerminalPlacement p{0, 0, 40, 10}; // 64 x 32 fills 40 x 10 cells of 10 x 20
    std::string out;
    ASSERT_TRUE(TerminalDrawFrame(pixels.data(), 64, 32, g, TerminalSymbols, true, &out));
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
    for (int row = 0; row < p.rows; ++row) {
        std::string move =
            "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(p.left + 1) + "H";
        EXPECT_NE(out.find(move), std::string::npos) << "row " << row;
    }
    EXPECT_EQ(out.find('\n'), std::string::npos); // rows are placed, never scrolled to
    EXPECT_NE(out.find("8;2;255;0;0"), std::string::npos);
    EXPECT_NE(out.find("8;2;0;0;255"), std::string::npos);

    std::string kitty;
    ASSERT_TRUE(TerminalDrawFrame(pixels.data(), 64, 32, g, TerminalKitty, false, &kitty));
    EXPECT_EQ(kitty.rfind("\x1b_Ga=d,d=A\x1b\\", 0), 0u);
    EXPECT_NE(kitty.find("\x1b_G", 1), std::string::npos);
    std::string sixel;
    ASSERT_TRUE(TerminalDrawFrame(pixels.data(), 64, 32, g, TerminalSixel, false, &sixel));
    EXPECT_NE(sixel.find("\x1bP"), std::string::npos); // a device control string
    TerminalDrawRelease();
}
#endif

TEST(ConsoleAccess, VirtualConsolesAreKnownByName) {
    for (const char *yes : {"/dev/tty1", "/dev/tty12", "/dev/console"})
        EXPECT_TRUE(IsVirtualConsoleName(yes)) << yes;
    for (const char *no : {"/dev/pts/3", "/dev/tty", "/dev/ttyS0", "/dev/tty1a", "tty1", ""})
        EXPECT_FALSE(IsVirtualConsoleName(no)) << no;
    EXPECT_FALSE(IsVirtualConsoleName(nullptr));
}

TEST(ConsoleAccess, NamesTheMissingGroupOnlyOnTheConsole) {
    const std::string card = "/dev/dri/card0", event = "/dev/input/event0";
    const struct {
        ConsoleAccess access;
        std::string message;
    } cases[] = {
        {{false, true, card, true, event, true}, ""},
        {{false, true, card, false, event, true},
         "tessaly: cannot open /dev/dri/card0: add yourself to the group video, or use "
         "TESSALY_DISPLAY=terminal"},
        {{false, true, card, true, event, false},
         "tessaly: cannot open /dev/input/event0: add yourself to the group input, or use "
         "TESSALY_DISPLAY=terminal"},
        {{false, true, card, false, event, false},
         "tessaly: cannot open /dev/dri/card0 and /dev/input/event0: add yourself to the groups "
         "video and input, or use TESSALY_DISPLAY=terminal"},
        // A display server, or not a virtual console: SDL does not use the devices.
        {{true, true, card, false, event, false}, ""},
        {{false, false, card, false, event, false}, ""},
        // No devices at all: SDL fails by itself and the terminal takes over.
        {{false, true, "", false, "", false}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConsoleAccessMessage(c.access), c.message);
}

// What terminals answer when asked what they show, and what is taken from
// it: true colour from a background read back as set, from the RGB or Tc
// capability, or from a name known to have it; keys typed meanwhile kept.
TEST(TerminalAnswers, TrueColourOnlyWhereTheAnswersShowIt) {
    const std::string attributes = "\x1b[?62;22c";
    const struct {
        const char *terminal;
        std::string bytes;
        bool complete, trueColour;
        std::string keys;
    } cases[] = {
        {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", true, true, ""},
        {"xterm, colon form", "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1bP0+r\x1b\\" + attributes, true, true,
         ""},
        {"semicolon form", "\x1bP1$r48;2;1;2;3m\x1b\\" + attributes, true, true, ""},
        {"capability RGB", "\x1bP1+r524742\x1b\\" + attributes, true, true, ""},
        {"capability Tc with a value", "\x1bP1+r5463=31\x1b\\" + attributes, true, true, ""},
        {"kitty by name", "\x1bP>|kitty(0.26.5)\x1b\\" + attributes, true, true, ""},
        {"background mapped to the palette", "\x1bP1$r48;5;16m\x1b\\" + attributes, true, false,
         ""},
        {"another background", "\x1bP1$r48;2;3;2;1m\x1b\\" + attributes, true, false, ""},
        {"request refused", "\x1bP0$r\x1b\\\x1bP0+r\x1b\\" + attributes, true, false, ""},
        {"only the attributes (GNU screen)", "\x1b[?1;2c", true, false, ""},
        {"keys before and after", "q\x1b[A\x1bP>|XTerm(379)\x1b\\" + attributes + "+", true, false,
         "q\x1b[A+"},
        {"nothing yet", "", false, false, ""},
        {"an answer cut short", "\x1bP>|tmu", false, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.terminal);
        std::string keys;
        const TerminalAnswers answers = ParseTerminalAnswers(c.bytes, &keys);
        EXPECT_EQ(answers.complete, c.complete);
        EXPECT_EQ(AnswersShowTrueColour(answers), c.trueColour);
        EXPECT_EQ(keys, c.keys);
    }
}

// ---------------------------------------------------------------------------
// The real program in a tmux pane of 160 x 50 cells.

// Built with AddressSanitizer, SIGSEGV goes on to the sanitizer's own
// handler after the terminal is given back, which reports and exits with 1.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizerBuild = true;
#else
constexpr bool AddressSanitizerBuild = false;
#endif
#else
constexpr bool AddressSanitizerBuild = false;
#endif

// Which cells of a `capture-pane -e` line carry colour or a visible glyph.
std::vector<bool> PaintedCells(const std::string &line) {
    std::vector<bool> cells;
    bool background = false;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find_first_of("ABCDEFGHJKmsu", i + 2);
            if (end == std::string::npos) break;
            if (line[end] == 'm') {
                std::vector<int> params;
                std::string text = line.substr(i + 2, end - i - 2);
                size_t start = 0;
                while (start <= text.size()) {
                    size_t semi = text.find(';', start);
                    if (semi == std::string::npos) semi = text.size();
                    params.push_back(atoi(text.substr(start, semi - start).c_str()));
                    start = semi + 1;
                }
                for (size_t k = 0; k < params.size(); ++k) {
                    int v = params[k];
                    if (v == 0 || v == 49) background = false;
                    if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) background = true;
                    if (v == 38 || v == 48) {
                        if (v == 48) background = true;
                        k += k + 1 < params.size() && params[k + 1] == 2 ? 4 : 2;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(line[i]);
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cells.push_back(background || c != ' ');
        i += length;
    }
    return cells;
}

struct ColourForms {
    int direct = 0;  // colours set as 38;2;r;g;b or 48;2;r;g;b
    int indexed = 0; // colours set from the palette: 38;5;n or 48;5;n
};

// How the SGR sequences of a `capture-pane -e` output set their colours.
ColourForms ColourFormsOf(const std::string &capture) {
    ColourForms forms;
    for (size_t i = capture.find("\x1b["); i != std::string::npos;
         i = capture.find("\x1b[", i + 2)) {
        size_t end = capture.find_first_not_of("0123456789;:", i + 2);
        if (end == std::string::npos || capture[end] != 'm') continue;
        std::vector<int> params;
        std::string text = capture.substr(i + 2, end - i - 2);
        for (size_t start = 0; start <= text.size();) {
            size_t semi = text.find(';', start);
            if (semi == std::string::npos) semi = text.size();
            params.push_back(atoi(text.substr(start, semi - start).c_str()));
            start = semi + 1;
        }
        for (size_t k = 0; k + 1 < params.size(); ++k) {
            if (params[k] != 38 && params[k] != 48) continue;
            if (params[k + 1] == 2) {
                ++forms.direct;
                k += 4;
            } else if (params[k + 1] == 5) {
                ++forms.indexed;
                k += 2;
            }
        }
    }
    return forms;
}

struct Box {
    int left = 0, top = 0, columns = 0, rows = 0, painted = 0;
};

// The bounding box of the painted cells of a whole capture.
Box PaintedBox(const std::string &capture) {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1, painted = 0;
    int y = 0;
    size_t start = 0;
    while (start < capture.size()) {
        size_t end = capture.find('\n', start);
        if (end == std::string::npos) end = capture.size();
        std::vector<bool> cells = PaintedCells(capture.substr(start, end - start));
        for (int x = 0; x < static_cast<int>(cells.size()); ++x) {
            if (!cells[x]) continue;
            ++painted;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        ++y;
        start = end + 1;
    }
    if (maxX < 0) return {};
    return {minX, minY, maxX - minX + 1, maxY - minY + 1, painted};
}

class TmuxPane : public ::testing::Test {
  protected:
    std::string socket;
    std::string stateBefore, stateAfter;
    std::string marker; // text printed on the normal screen before the viewer
    int rounds = 0;

    void SetUp() override {
#ifndef TESSALY_HAVE_CHAFA
        REQUIRE_OR_SKIP(false, "built without libchafa: no terminal display");
#endif
        REQUIRE_OR_SKIP(HaveTool("tmux"), "tmux is not installed");
        static int sessions = 0;
        socket = "tessaly-terminal-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
        stateBefore = TempPath("stty-before");
        stateAfter = TempPath("stty-after");
        // A shell without line editing, so that what echoes is the terminal's echo.
        std::string shell = "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=screen PS1='PROMPT$ ' sh";
        ASSERT_EQ(Tmux("-f /dev/null new-session -d -s view -x 160 -y 50 " + Quoted(shell)), 0);
        Tmux("set-option -t view status off");
        ASSERT_TRUE(WaitFor([&] { return Capture().find("PROMPT$") != std::string::npos; }))
            << "no prompt in the pane";
        Type("ulimit -c 0; stty -g > " + stateBefore);
        ASSERT_TRUE(WaitFor([&] { return !ReadFileBytes(stateBefore).empty(); }));
        MarkScreen();
    }

    // Waits until the shell shows an empty prompt on its last line, so that
    // what is typed next is echoed after it.
    void WaitForPrompt() {
        ASSERT_TRUE(WaitFor([&] {
            std::string screen = Capture();
            while (!screen.empty() && (screen.back() == '\n' || screen.back() == ' '))
                screen.pop_back();
            size_t start = screen.rfind('\n');
            return screen.substr(start == std::string::npos ? 0 : start + 1) == "PROMPT$";
        })) << "no prompt:\n"
            << Capture();
    }

    void MarkScreen() {
        WaitForPrompt();
        marker = "earlier-text-" + std::to_string(++rounds);
        Type("echo " + marker);
        ASSERT_TRUE(WaitFor([&] { return HasLine(Capture(), marker); })) << Capture();
    }

    static bool HasLine(const std::string &screen, const std::string &line) {
        return screen.rfind(line + "\n", 0) == 0 ||
               screen.find("\n" + line + "\n") != std::string::npos;
    }

    void TearDown() override {
        if (!socket.empty()) Tmux("kill-server");
    }

    int Tmux(const std::string &arguments, std::string *out = nullptr) {
        return RunCommand("env -u TMUX tmux -L " + socket + " " + arguments + " 2>/dev/null", out);
    }

    std::string Capture(bool escapes = false) {
        std::string out;
        Tmux(std::string("capture-pane -p -t view") + (escapes ? " -e" : ""), &out);
        return out;
    }

    std::string Format(const std::string &format) {
        std::string out;
        Tmux("display-message -p -t view " + Quoted(format), &out);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    void Type(const std::string &text, bool enter = true) {
        Tmux("send-keys -t view -l " + Quoted(text));
        if (enter) Tmux("send-keys -t view Enter");
    }

    // Polls for up to 20 seconds: a loaded machine may be slow, never this slow.
    static bool WaitFor(const std::function<bool()> &condition) {
        for (int i = 0; i < 400; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Starts the viewer on a 700 x 500 picture in the 640 x 480 mode, so that
    // it can pan, and waits for the picture.
    void StartViewer(const std::string &term = "xterm-256color") {
        std::string gif = WritePatternGif(700, 500);
        WaitForPrompt();
        Type("TERM=" + term + " TESSALY_DISPLAY=terminal TESSALY_TERMINAL_MODE=symbols " +
             std::string(TESSALY_BINARY) + " " + gif + " 640; echo status=$?; stty -g > " +
             stateAfter);
        ASSERT_TRUE(WaitForSteadyPicture("")) << "no picture appeared:\n" << Capture();
    }

    // Whether the pane's terminal reads raw and unechoed, as stty reports it.
    bool PaneIsRaw() {
        std::string settings;
        RunCommand("stty -F " + Format("#{pane_tty}") + " -a 2>/dev/null", &settings);
        auto has = [&](const std::string &word) {
            return settings.find(" " + word + " ") != std::string::npos ||
                   settings.find(" " + word + "\n") != std::string::npos;
        };
        return has("-echo") && has("-icanon");
    }

    // Waits for a picture different from before that stays the same over three
    // captures (a frame may be captured half written); returns it in *shown.
    bool WaitForSteadyPicture(const std::string &before, std::string *shown = nullptr) {
        std::string previous;
        int same = 0;
        return WaitFor([&] {
            std::string now = Capture(true);
            same =
                now == previous && now != before && PaintedBox(now).painted > 1000 ? same + 1 : 0;
            previous = now;
            if (same >= 2 && shown) *shown = now;
            return same >= 2;
        });
    }

    // The viewer's process: the shell's child.
    pid_t ViewerPid() {
        std::string shell = Format("#{pane_pid}");
        DIR *proc = opendir("/proc");
        if (!proc) return -1;
        pid_t found = -1;
        while (dirent *entry = readdir(proc)) {
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string pid, name, state, parent;
            if (!(stat >> pid >> name >> state >> parent)) continue;
            if (parent == shell && name == "(tessaly)") found = atoi(pid.c_str());
        }
        closedir(proc);
        return found;
    }

    // After the viewer ended with this status: the normal screen with the
    // earlier text, the cursor shown, the settings as before, echo on.
    void ExpectTerminalGivenBack(int status) {
        std::string line = "status=" + std::to_string(status);
        ASSERT_TRUE(WaitFor([&] { return HasLine(Capture(), line); })) << "no " << line << " in:\n"
                                                                       << Capture();
        EXPECT_EQ(Format("#{alternate_on}"), "0");
        EXPECT_EQ(Format("#{cursor_flag}"), "1");
        EXPECT_FALSE(PaneIsRaw());
        std::string screen = Capture();
        EXPECT_TRUE(HasLine(screen, marker)) << screen;
        std::string colours = Capture(true);
        EXPECT_EQ(colours.find("8;2;"), std::string::npos) << "picture cells on the normal screen";
        ASSERT_TRUE(WaitFor([&] { return !ReadFileBytes(stateAfter).empty(); }));
        std::vector<uint8_t> before = ReadFileBytes(stateBefore), after = ReadFileBytes(stateAfter);
        EXPECT_EQ(std::string(after.begin(), after.end()),
                  std::string(before.begin(), before.end()))
            << "the terminal settings changed";
        // Typed text shows again (this shell leaves echo to the terminal).
        WaitForPrompt();
        Type("echo typed-back", false);
        EXPECT_TRUE(WaitFor([&] {
            return Capture().find("PROMPT$ echo typed-back") != std::string::npos;
        })) << Capture();
    }
};

TEST_F(TmuxPane, DrawsPansAndGivesTheTerminalBackAfterEscape) {
    StartViewer();
    EXPECT_EQ(Format("#{alternate_on}"), "1");
    EXPECT_EQ(Format("#{cursor_flag}"), "0");
    EXPECT_TRUE(PaneIsRaw());
    // 640 x 480 in 160 x 50 cells of 1:2: 133 columns by 50 rows, centred.
    const TerminalPlacement expected{13, 0, 133, 50};
    std::string first;
    EXPECT_TRUE(WaitFor([&] {
        first = Capture(true);
        Box box = PaintedBox(first);
        return box.left == expected.left && box.top == expected.top &&
               box.columns == expected.columns && box.rows == expected.rows;
    })) << "the picture is not where it fits:\n"
        << Capture();

    Tmux("send-keys -t view Right");
    std::string panned, atEnd;
    ASSERT_TRUE(WaitForSteadyPicture(first, &panned)) << "Right did not redraw";
    Tmux("send-keys -t view End");
    ASSERT_TRUE(WaitForSteadyPicture(panned, &atEnd)) << "End did not redraw";
    EXPECT_EQ(PaintedBox(atEnd).columns, expected.columns);
    EXPECT_EQ(PaintedBox(atEnd).rows, expected.rows);

    Tmux("send-keys -t view Escape");
    ExpectTerminalGivenBack(0);
}

TEST_F(TmuxPane, RedrawsAtTheNewSizeWhenTheTerminalIsResized) {
    StartViewer();
    Tmux("resize-window -t view -x 100 -y 30");
    // 640 x 480 in 100 x 30 cells of 1:2: 80 columns by 30 rows, centred.
    const TerminalPlacement expected{10, 0, 80, 30};
    ASSERT_TRUE(WaitFor([&] {
        Box box = PaintedBox(Capture(true));
        return box.left == expected.left && box.columns == expected.columns &&
               box.rows == expected.rows;
    })) << "not redrawn at 100 x 30:\n"
        << Capture();
    Tmux("send-keys -t view Escape");
    ExpectTerminalGivenBack(0);
}

// Signals while the picture is shown: SIGINT and SIGTERM count as Escape;
// SIGHUP and the fatal signals give the terminal back, then end the
// program as they would have.
TEST_F(TmuxPane, SignalsGiveTheTerminalBack) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 0},
                 {SIGINT, 0},
                 {SIGHUP, 128 + SIGHUP},
                 {SIGABRT, 128 + SIGABRT},
                 {SIGSEGV, AddressSanitizerBuild ? 1 : 128 + SIGSEGV}};
    for (const auto &c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        Tmux("send-keys -t view C-u"); // what the last check typed
        MarkScreen();
        unlink(stateAfter.c_str());
        StartViewer();
        pid_t viewer = ViewerPid();
        ASSERT_GT(viewer, 0);
        ASSERT_EQ(kill(viewer, c.signal), 0);
        ExpectTerminalGivenBack(c.status);
        if (HasFatalFailure()) return;
    }
}

// The usage screen's key wait: the key is not echoed, and the settings come
// back after the key and after a signal that ends the wait.
TEST_F(TmuxPane, UsageKeyWaitReadsUnechoedAndRestores) {
    for (int signal : {0, SIGTERM}) {
        SCOPED_TRACE(signal ? strsignal(signal) : "key");
        Tmux("send-keys -t view C-u");
        MarkScreen();
        unlink(stateAfter.c_str());
        WaitForPrompt();
        Type(std::string(TESSALY_BINARY) + "; echo status=$?; stty -g > " + stateAfter);
        ASSERT_TRUE(WaitFor([&] { return HasLine(Capture(), "Press enter to continue."); }));
        ASSERT_TRUE(WaitFor([&] { return ViewerPid() > 0 && PaneIsRaw(); }));
        if (signal)
            ASSERT_EQ(kill(ViewerPid(), signal), 0);
        else
            Type("q", false);
        ExpectTerminalGivenBack(signal ? 128 + signal : 0);
        EXPECT_NE(Capture().find("Press enter to continue.\nstatus="), std::string::npos)
            << "the key was echoed:\n"
            << Capture();
        if (HasFatalFailure()) return;
    }
}

// The pane's environment names no COLORTERM, as tmux leaves it; tmux
// itself shows true colour. Whatever TERM says, the picture comes in
// true-colour sequences, not in the 256 colours of the palette.
TEST_F(TmuxPane, TrueColourWithoutColorterm) {
    for (const char *term : {"tmux-256color", "screen-256color", "xterm-256color"}) {
        SCOPED_TRACE(term);
        Tmux("send-keys -t view C-u");
        MarkScreen();
        unlink(stateAfter.c_str());
        StartViewer(term);
        std::string picture;
        ASSERT_TRUE(WaitForSteadyPicture("", &picture)) << Capture();
        const ColourForms forms = ColourFormsOf(picture);
        EXPECT_GT(forms.direct, 100) << "too few true-colour cells";
        EXPECT_EQ(forms.indexed, 0) << "cells in the 256 colours";
        Tmux("send-keys -t view Escape");
        ExpectTerminalGivenBack(0);
        if (HasFatalFailure()) return;
    }
}

// An animation in a pane of 200 x 60: what the viewer writes to the
// terminal is a small part of what sending every frame whole would take
// (the pane's own capture of a frame is about what a whole frame costs),
// and the frames still move.
TEST_F(TmuxPane, AnimationSendsOnlyWhatChanges) {
    const std::string fli = std::string(TESSALY_SOURCE_DIR) + "/samples/bounce.fli";
    std::vector<uint8_t> head = ReadFileBytes(fli);
    ASSERT_GE(head.size(), 128u);
    const int jiffies = head[16] | head[17] << 8; // 1/70 s a frame
    ASSERT_GT(jiffies, 0);
    const double framesPerSecond = 70.0 / jiffies;
    Tmux("resize-window -t view -x 200 -y 60");
    WaitForPrompt();
    Type("TERM=xterm-256color TESSALY_DISPLAY=terminal TESSALY_TERMINAL_MODE=symbols " +
         std::string(TESSALY_BINARY) + " " + fli + "; echo status=$?; stty -g > " + stateAfter);
    std::string frame;
    ASSERT_TRUE(WaitFor([&] {
        frame = Capture(true);
        return PaintedBox(frame).painted > 5000;
    })) << "no animation appeared:\n"
        << Capture();
    const pid_t viewer = ViewerPid();
    ASSERT_GT(viewer, 0);
    auto written = [&] {
        std::ifstream io("/proc/" + std::to_string(viewer) + "/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "wchar:") return value;
        return -1LL;
    };
    const long long before = written();
    ASSERT_GE(before, 0) << "the viewer's byte count cannot be read";
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> seen;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        seen.insert(Capture(true));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perSecond = double(written() - before) / seconds;
    const double wholeFramesPerSecond = double(frame.size()) * framesPerSecond;
    EXPECT_GT(seen.size(), 5u) << "the frames do not move";
    EXPECT_LT(perSecond * 3, wholeFramesPerSecond)
        << perSecond << " bytes a second; a whole frame is about " << frame.size() << " bytes";
    Tmux("send-keys -t view Escape");
    ExpectTerminalGivenBack(255);
}

// A picture panned (cells sent where they changed) shows the same cells as
// a full redraw of the same view, after the pane was resized and back.
TEST_F(TmuxPane, PannedPictureEqualsAFullRedraw) {
    StartViewer();
    std::string first = Capture(true), panned;
    Tmux("send-keys -t view Right Right Down");
    ASSERT_TRUE(WaitForSteadyPicture(first, &panned)) << "the pan did not redraw";
    Tmux("resize-window -t view -x 100 -y 30");
    ASSERT_TRUE(WaitFor([&] { return PaintedBox(Capture(true)).columns == 80; }));
    Tmux("resize-window -t view -x 160 -y 50");
    std::string redrawn;
    ASSERT_TRUE(WaitFor([&] {
        redrawn = Capture(true);
        return PaintedBox(redrawn).columns == 133;
    }));
    ASSERT_TRUE(WaitForSteadyPicture("", &redrawn));
    VisibleScreen a(160, 50), b(160, 50);
    a.Apply(panned);
    b.Apply(redrawn);
    EXPECT_EQ(DifferingCells(a, b), 0);
    Tmux("send-keys -t view Escape");
    ExpectTerminalGivenBack(0);
}

TEST_F(TmuxPane, CtrlCIsEscape) {
    StartViewer();
    Tmux("send-keys -t view C-c");
    ExpectTerminalGivenBack(0);
}

} // namespace
