// The console display's parts that need no console: the screen mode it
// sets, where and how each mode of the card is drawn on the screen's memory
// (scaled, placed, in the device's pixel format), which part of the screen
// a redraw reports, and the console given back on every way out.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "platform/host/console_canvas.h"
#include "platform/host/console_mode_choice.h"
#include "platform/host/console_restore.h"
#include "platform/host/terminal_tty.h"

namespace {

// ---- the screen mode --------------------------------------------------------

TEST(ConsoleMode, PreferredWhenItHoldsTheCardElseTheSmallestThatDoes) {
    // What QEMU's adapters offer: 1280 x 800 preferred, many others.
    const std::vector<ConsoleModeOffer> qemu = {{1280, 800, true},   {1024, 768, false},
                                                {1600, 1200, false}, {1280, 1024, false},
                                                {1280, 1024, false}, {800, 600, false}};
    const std::vector<ConsoleModeOffer> panel = {{1366, 768, true}, {1024, 768, false}};
    const std::vector<ConsoleModeOffer> wide = {{1920, 1080, true}, {1280, 1024, false}};
    const std::vector<ConsoleModeOffer> unmarked = {{1024, 768, false}, {1280, 1024, false}};
    const struct {
        const char *what;
        const std::vector<ConsoleModeOffer> &offers;
        int needWidth, needHeight, chosen;
    } cases[] = {
        {"the card's 1280 x 1024 on QEMU: the first of two equals", qemu, 1280, 1024, 3},
        {"a VGA card's 640 x 480 fits the preferred mode", qemu, 640, 480, 0},
        {"a monitor whose own mode holds the card", wide, 1280, 1024, 0},
        {"a panel that holds it in no mode: its own, scaled down", panel, 1280, 1024, 0},
        {"no preferred mode: the first stands for it", unmarked, 1024, 768, 0},
        {"no preferred mode, the first too small", unmarked, 1280, 1024, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            ChooseConsoleMode(c.offers.data(), int(c.offers.size()), c.needWidth, c.needHeight),
            c.chosen)
            << c.what;
    EXPECT_EQ(ChooseConsoleMode(nullptr, 0, 640, 480), -1);
}

// ---- drawing ---------------------------------------------------------------

constexpr ConsolePixelFormat Rgb565{2, 11, 5, 5, 6, 0, 5};
constexpr ConsolePixelFormat Bgr888{3, 16, 8, 8, 8, 0, 8}; // VESA's 24 bits

TEST(ConsoleCanvas, DeviceFormatsOfTwoToFourBytesWithFieldsInside) {
    const struct {
        ConsolePixelFormat format;
        bool usable;
    } cases[] = {
        {ConsoleXrgb8888, true},          {Rgb565, true}, {Bgr888, true},
        {{4, 0, 8, 8, 8, 16, 8}, true},   // x8b8g8r8
        {{1, 5, 3, 2, 3, 0, 2}, false},   // 8 bits a pixel: a palette's
        {{2, 11, 5, 5, 6, 0, 0}, false},  // no blue
        {{2, 12, 5, 5, 6, 0, 5}, false},  // red beyond 16 bits
        {{4, 16, 10, 8, 8, 0, 8}, false}, // 10-bit red
        {{5, 16, 8, 8, 8, 0, 8}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PixelFormatUsable(c.format), c.usable)
            << int(c.format.bytesPerPixel) << " bytes, red " << int(c.format.redOffset) << "+"
            << int(c.format.redLength);
}

// Screen memory of the tests' own, rows `padding` bytes longer than the
// pixels, filled with a value no drawing writes.
struct TestScreen {
    std::vector<uint8_t> bytes;
    ConsoleCanvas canvas;
    TestScreen(int width, int height, ConsolePixelFormat format, size_t padding = 0) {
        const size_t pitch = size_t(width) * format.bytesPerPixel + padding;
        bytes.assign(pitch * height, 0xEE);
        canvas = {bytes.data(), pitch, width, height, format};
    }
    // The pixel at (x, y) as 0xRRGGBB, each field widened to 8 bits.
    uint32_t Rgb(int x, int y) const {
        const ConsolePixelFormat &f = canvas.format;
        uint32_t v = 0;
        const uint8_t *p = &bytes[canvas.pitch * y + size_t(x) * f.bytesPerPixel];
        for (int i = 0; i < f.bytesPerPixel; ++i)
            v |= uint32_t{p[i]} << (8 * i);
        auto field = [v](int offset, int length) {
            const uint32_t value = (v >> offset) & ((1u << length) - 1);
            return (value << (8 - length)) | (value >> (2 * length - 8 > 0 ? 2 * length - 8 : 0));
        };
        return field(f.redOffset, f.redLength) << 16 | field(f.greenOffset, f.greenLength) << 8 |
               field(f.blueOffset, f.blueLength);
    }
    bool Untouched(int y) const {
        for (size_t i = 0; i < canvas.pitch; ++i)
            if (bytes[canvas.pitch * y + i] != 0xEE) return false;
        return true;
    }
};

// A card in a mode with a picture of its own: in 8 bits each pixel a
// colour of the DAC, in direct colour the bytes of a pattern.
void CardWithPicture(uint8_t bits, uint16_t width, uint16_t height) {
    unsetenv("TESSALY_ADAPTER");
    unsetenv("TESSALY_VRAM_KB");
    AdapterReset();
    ASSERT_EQ(AdapterSetMode(true, bits, width, height), 0);
    Adapter.attributeIndex = 0x20; // the display is on
    for (int i = 0; i < 768; ++i)
        Adapter.dac[i] = static_cast<uint8_t>((i * 37) % 64);
    ++Adapter.dacGeneration;
    for (size_t i = 0; i < size_t(Adapter.mode.bytesPerLine) * height; ++i)
        Adapter.videoMemory[i] = static_cast<uint8_t>(i * 7 + i / Adapter.mode.bytesPerLine);
}

// The card's picture as 0xRRGGBB, straight from its scan-out.
std::vector<uint32_t> ScannedPicture() {
    std::vector<uint32_t> pixels(size_t(Adapter.mode.width) * Adapter.mode.height);
    AdapterScanOut(pixels.data(), Adapter.mode.width, 0, Adapter.mode.height);
    for (uint32_t &p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// What the format keeps of a colour, widened back as TestScreen reads it.
uint32_t Kept(uint32_t rgb, const ConsolePixelFormat &f) {
    auto field = [](uint32_t v, int length) {
        const uint32_t value = v >> (8 - length);
        return (value << (8 - length)) | (value >> (2 * length - 8 > 0 ? 2 * length - 8 : 0));
    };
    return field((rgb >> 16) & 0xFF, f.redLength) << 16 |
           field((rgb >> 8) & 0xFF, f.greenLength) << 8 | field(rgb & 0xFF, f.blueLength);
}

TEST(ConsoleCanvas, EachModeAtTheLargestWholeScaleCentredBlackAround) {
    const struct {
        uint8_t bits;
        uint16_t width, height;
        int screenWidth, screenHeight;
        ConsolePixelFormat format;
        size_t padding;
        int scale, x, y;
    } cases[] = {
        {8, 320, 200, 1280, 1024, ConsoleXrgb8888, 0, 4, 0, 112},
        {8, 1280, 1024, 1280, 1024, ConsoleXrgb8888, 256, 1, 0, 0}, // straight to the screen
        {8, 640, 480, 1280, 800, ConsoleXrgb8888, 0, 1, 320, 160},
        {16, 640, 480, 1024, 768, Rgb565, 2, 1, 192, 144}, // a framebuffer's formats
        {24, 800, 600, 1024, 768, Bgr888, 0, 1, 112, 84},
        {15, 640, 480, 1920, 1080, Bgr888, 0, 2, 320, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.bits) + " on " + std::to_string(c.screenWidth) + "x" +
                     std::to_string(c.screenHeight) + ", " +
                     std::to_string(c.format.bytesPerPixel) + " bytes a pixel");
        CardWithPicture(c.bits, c.width, c.height);
        const std::vector<uint32_t> picture = ScannedPicture();
        TestScreen screen(c.screenWidth, c.screenHeight, c.format, c.padding);
        ConsoleScratch scratch;
        const ConsoleDamage cleared = ConsoleClear(screen.canvas, &scratch);
        EXPECT_EQ(std::vector({cleared.x, cleared.y, cleared.width, cleared.height}),
                  std::vector({0, 0, c.screenWidth, c.screenHeight}));
        const ConsoleDamage drawn = ConsoleDrawRows(screen.canvas, 0, c.height, &scratch);
        EXPECT_EQ(std::vector({drawn.x, drawn.y, drawn.width, drawn.height}),
                  std::vector({c.x, c.y, c.width * c.scale, c.height * c.scale}));
        int wrong = 0;
        for (int y = 0; y < c.screenHeight && wrong < 5; ++y) {
            for (int x = 0; x < c.screenWidth && wrong < 5; ++x) {
                const int px = x - c.x, py = y - c.y;
                const bool inside =
                    px >= 0 && py >= 0 && px < c.width * c.scale && py < c.height * c.scale;
                const uint32_t expected =
                    inside ? Kept(picture[size_t(py / c.scale) * c.width + px / c.scale], c.format)
                           : 0;
                if (screen.Rgb(x, y) != expected) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex
                                  << screen.Rgb(x, y) << ", not " << expected;
                    ++wrong;
                }
            }
        }
        // The padding after each row is not the screen's: never written.
        for (int y = 0; y < c.screenHeight && c.padding; ++y)
            EXPECT_EQ(screen.bytes[screen.canvas.pitch * (y + 1) - 1], 0xEE) << "row " << y;
    }
}

TEST(ConsoleCanvas, ARedrawWritesAndReportsOnlyTheScreenRowsOfTheRowsDrawn) {
    CardWithPicture(8, 320, 200);
    TestScreen screen(1280, 1024, ConsoleXrgb8888);
    ConsoleScratch scratch;
    // Rows 10 to 19 at 4 times, from screen row 112: rows 152 to 191.
    const ConsoleDamage drawn = ConsoleDrawRows(screen.canvas, 10, 10, &scratch);
    EXPECT_EQ(std::vector({drawn.x, drawn.y, drawn.width, drawn.height}),
              std::vector({0, 152, 1280, 40}));
    for (int y = 0; y < 1024; ++y)
        EXPECT_EQ(screen.Untouched(y), y < 152 || y >= 192) << "screen row " << y;

    // Nothing to draw, or rows beyond the mode: nothing written.
    const ConsoleDamage none = ConsoleDrawRows(screen.canvas, 200, 5, &scratch);
    EXPECT_EQ(none.width * none.height, 0);
    EXPECT_TRUE(screen.Untouched(1023));
}

// A mode larger than the screen is scaled down whole, each screen pixel the
// average of the card's pixels it covers: a picture of 4 x 4 blocks of one
// colour on a screen three quarters its size shows each block's colour in
// the middle of its 3 x 3 pixels, the screen around it black.
TEST(ConsoleCanvas, AModeLargerThanTheScreenIsScaledDownWhole) {
    CardWithPicture(8, 1280, 1024);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1280; ++x)
            Adapter.videoMemory[size_t(y) * 1280 + x] = static_cast<uint8_t>((y / 4) * 7 + x / 4);
    const std::vector<uint32_t> picture = ScannedPicture();
    TestScreen screen(1024, 768, ConsoleXrgb8888);
    ConsoleScratch scratch;
    ConsoleClear(screen.canvas, &scratch);
    const ConsoleDamage drawn = ConsoleDrawRows(screen.canvas, 0, 1024, &scratch);
    // 1280 x 1024 in 1024 x 768: the height limits, 960 x 768 at x = 32.
    EXPECT_EQ(std::vector({drawn.x, drawn.y, drawn.width, drawn.height}),
              std::vector({32, 0, 960, 768}));
    int wrong = 0;
    for (int by = 0; by < 256 && wrong < 5; ++by) {
        for (int bx = 0; bx < 320 && wrong < 5; ++bx) {
            const uint32_t block = picture[size_t(by * 4) * 1280 + bx * 4];
            if (screen.Rgb(32 + bx * 3 + 1, by * 3 + 1) != block) {
                ADD_FAILURE() << "block (" << bx << ", " << by << ")";
                ++wrong;
            }
        }
    }
    for (int y = 0; y < 768; y += 97) {
        EXPECT_EQ(screen.Rgb(31, y), 0u);
        EXPECT_EQ(screen.Rgb(992, y), 0u);
    }

    // Source rows 400 to 403 show on screen rows 300 to 302, no others.
    TestScreen again(1024, 768, ConsoleXrgb8888);
    const ConsoleDamage part = ConsoleDrawRows(again.canvas, 400, 4, &scratch);
    EXPECT_LE(part.y, 300);
    EXPECT_GE(part.y + part.height, 303);
    EXPECT_LE(part.height, 5);
    for (int y = 0; y < 768; ++y) {
        if (y < part.y || y >= part.y + part.height) {
            EXPECT_TRUE(again.Untouched(y)) << y;
        }
    }
}

// ---- giving the console back -------------------------------------------------

// A stand-in for ioctl that notes each request in words.
std::vector<std::string> Requests;

int NoteRequest(int fd, unsigned long request, void *argument) {
    char text[160];
    if (request == DRM_IOCTL_MODE_SETCRTC) {
        const auto *crtc = static_cast<const drm_mode_crtc *>(argument);
        const uint32_t connector =
            crtc->count_connectors ? *reinterpret_cast<const uint32_t *>(crtc->set_connectors_ptr)
                                   : 0;
        snprintf(text, sizeof text,
                 "%d: crtc %u shows framebuffer %u at %ux%u on %u connector(s) %u", fd,
                 crtc->crtc_id, crtc->fb_id, crtc->mode.hdisplay, crtc->mode.vdisplay,
                 crtc->count_connectors, connector);
    } else if (request == DRM_IOCTL_DROP_MASTER) {
        snprintf(text, sizeof text, "%d: drop master", fd);
    } else if (request == KDSETMODE) {
        snprintf(text, sizeof text, "%d: %s mode", fd,
                 reinterpret_cast<intptr_t>(argument) == KD_TEXT ? "text" : "graphics");
    } else if (request == VT_SETMODE) {
        snprintf(text, sizeof text, "%d: switching %s", fd,
                 static_cast<const vt_mode *>(argument)->mode == VT_AUTO ? "by the kernel"
                                                                         : "by a program");
    } else {
        snprintf(text, sizeof text, "%d: request %lx", fd, request);
    }
    Requests.push_back(text);
    fprintf(stderr, "%s\n", text); // for the tests that end in another process
    return 0;
}

// Everything taken: our framebuffer 90 on CRTC 31, which showed the
// console's framebuffer 42 at 1280 x 800 on connector 35.
ConsoleRestore AllTaken() {
    ConsoleRestore r = NewConsoleRestore(NoteRequest);
    r.drmFd = 7;
    r.savedCrtc.crtc_id = 31;
    r.savedCrtc.fb_id = 42;
    r.savedCrtc.mode_valid = 1;
    r.savedCrtc.mode.hdisplay = 1280;
    r.savedCrtc.mode.vdisplay = 800;
    r.savedConnector = 35;
    r.screenTaken = r.master = true;
    r.ttyFd = 0;
    r.graphicsTaken = true;
    r.savedKdMode = KD_TEXT;
    r.switchingTaken = true;
    r.savedVtMode.mode = VT_AUTO;
    return r;
}

TEST(ConsoleRestore, GivesBackWhatWasTakenInOrderOnce) {
    const std::vector<std::string> all = {
        "7: crtc 31 shows framebuffer 42 at 1280x800 on 1 connector(s) 35", "7: drop master",
        "0: text mode", "0: switching by the kernel"};
    ConsoleRestore r = AllTaken();
    Requests.clear();
    GiveBackConsole(&r);
    EXPECT_EQ(Requests, all);
    Requests.clear();
    GiveBackConsole(&r);
    EXPECT_TRUE(Requests.empty()) << "a second time, as after a signal's exit";

    // A switch to another console gives back the screen alone; the way out
    // later the rest.
    r = AllTaken();
    Requests.clear();
    GiveBackScreen(&r);
    EXPECT_EQ(Requests, std::vector<std::string>(all.begin(), all.begin() + 2));
    Requests.clear();
    GiveBackConsole(&r);
    EXPECT_EQ(Requests, std::vector<std::string>(all.begin() + 2, all.end()));

    // A CRTC that was off is switched off again.
    r = AllTaken();
    r.savedCrtc.fb_id = 0;
    r.savedCrtc.mode_valid = 0;
    r.savedCrtc.mode = {};
    Requests.clear();
    GiveBackScreen(&r);
    ASSERT_FALSE(Requests.empty());
    EXPECT_EQ(Requests[0], "7: crtc 31 shows framebuffer 0 at 0x0 on 0 connector(s) 0");

    // The framebuffer device's road takes the terminal only.
    r = AllTaken();
    r.screenTaken = r.master = false;
    Requests.clear();
    GiveBackConsole(&r);
    EXPECT_EQ(Requests, std::vector<std::string>(all.begin() + 2, all.end()));
}

// The console is given back with the terminal, on its ways out that end
// the program: an exit anywhere, and a signal that ends it (here in a
// terminal of the test's own).
ConsoleRestore Taken;

void GiveBackTaken() {
    GiveBackConsole(&Taken);
}

TEST(ConsoleRestore, TheTerminalsWaysOutGiveTheConsoleBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto takeThenEnd = [](bool bySignal) {
        int controller, terminal;
        if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) exit(3);
        Taken = AllTaken();
        if (!TtyEnter(terminal, terminal, false)) exit(4);
        TtySetLeaveHook(GiveBackTaken);
        if (bySignal) raise(SIGHUP);
        exit(255);
    };
    const char *given = "crtc 31 shows framebuffer 42.*drop master.*text mode.*switching by the "
                        "kernel";
    EXPECT_EXIT(takeThenEnd(false), ::testing::ExitedWithCode(255), given);
    EXPECT_EXIT(takeThenEnd(true), ::testing::KilledBySignal(SIGHUP), given);
}

} // namespace
