// The console display on a real kernel, in a PC emulated by QEMU: the
// viewer runs on the first virtual terminal and the PC's own screen is
// captured through its monitor, keys typed on its keyboard. On both display
// adapters with a kernel driver (the standard VGA card through bochs, and
// virtio-gpu) and on the firmware's VESA framebuffer without one: the
// screen shows the picture exactly as the scripted display draws it,
// placed as on a monitor; keys pan and change the mode; an animation
// plays; a switch to another console and back gives the screen away and
// redraws it; and every way out (Escape, the animation's end, SIGHUP)
// leaves the text console exactly as it was.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/display_terminal.h"
#include "tests/support/emulated_pc.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

const std::string SampleDirectory = TESSALY_SOURCE_DIR "/samples/";

// The largest mode of the default card, 1280 x 1024: both adapters' monitors
// prefer 1280 x 800, which cannot hold it, so the console sets this mode.
constexpr int ScreenWidth = 1280, ScreenHeight = 1024;

// A key press's effect and a redraw take a moment under emulation; a
// loaded machine running the sanitizer build takes much longer.
constexpr int ScreenSeconds = 60;

struct DisplayAdapter {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> modules;
};

const DisplayAdapter StandardVga{"the standard VGA card (bochs)", {"-vga", "std"}, {"bochs"}};
const DisplayAdapter VirtioGpu{
    "virtio-gpu", {"-vga", "none", "-device", "virtio-gpu-pci"}, {"virtio_pci", "virtio_gpu"}};

// ---- pictures -------------------------------------------------------------

// "" when the two are the same, else where they first differ.
std::string Difference(const RgbImage &a, const RgbImage &b, int tolerance = 0) {
    if (a.width != b.width || a.height != b.height)
        return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        if (std::abs(a.rgb[i] - b.rgb[i]) > tolerance) {
            const size_t pixel = i / 3;
            return "first difference at (" + std::to_string(pixel % a.width) + ", " +
                   std::to_string(pixel / a.width) + ")";
        }
    }
    return "";
}

// Where a mode goes on the screen: the largest whole-number scale that fits,
// centred, black around.
struct Placement {
    int scale, x, y;
};

Placement PlaceOnScreen(int width, int height, int screenWidth, int screenHeight) {
    const int scale = std::min(screenWidth / width, screenHeight / height);
    return {scale, (screenWidth - width * scale) / 2, (screenHeight - height * scale) / 2};
}

RgbImage Placed(const RgbImage &mode, int screenWidth, int screenHeight) {
    const Placement p = PlaceOnScreen(mode.width, mode.height, screenWidth, screenHeight);
    RgbImage screen{screenWidth, screenHeight,
                    std::vector<uint8_t>(size_t(screenWidth) * screenHeight * 3, 0)};
    for (int y = 0; y < mode.height * p.scale; ++y)
        for (int x = 0; x < mode.width * p.scale; ++x)
            std::copy_n(&mode.rgb[(size_t(y / p.scale) * mode.width + x / p.scale) * 3], 3,
                        &screen.rgb[(size_t(p.y + y) * screenWidth + p.x + x) * 3]);
    return screen;
}

// The mode's picture back from a screen it was placed on: one pixel of each
// scaled block; empty when the screen around it is not black.
RgbImage Unplaced(const RgbImage &screen, int width, int height) {
    const Placement p = PlaceOnScreen(width, height, screen.width, screen.height);
    RgbImage mode{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const uint8_t *pixel = &screen.rgb[(size_t(y) * screen.width + x) * 3];
            const bool inside =
                x >= p.x && x < p.x + width * p.scale && y >= p.y && y < p.y + height * p.scale;
            if (!inside && (pixel[0] | pixel[1] | pixel[2])) return {};
            if (inside && (x - p.x) % p.scale == 0 && (y - p.y) % p.scale == 0)
                std::copy_n(
                    pixel, 3,
                    &mode.rgb[(size_t((y - p.y) / p.scale) * width + (x - p.x) / p.scale) * 3]);
        }
    }
    return mode;
}

// The scripted display's screens of a run with these keys, one for each
// "shot" in them.
std::vector<RgbImage> ScriptedScreens(const std::string &sample,
                                      const std::vector<std::string> &keys) {
    std::string script;
    std::vector<std::string> shots;
    for (const std::string &key : keys) {
        if (!script.empty()) script += ",";
        if (key == "shot") {
            shots.push_back(TempPath("shot.ppm"));
            script += "shot:" + shots.back();
        } else {
            script += key;
        }
    }
    RunCommand("TESSALY_DISPLAY=none TESSALY_KEYS=" + Quoted(script + ",esc") +
               " " TESSALY_BINARY " " + Quoted(SampleDirectory + sample) + " >/dev/null 2>&1");
    std::vector<RgbImage> screens(shots.size());
    for (size_t i = 0; i < shots.size(); ++i)
        EXPECT_TRUE(ParseNetpbm(ReadFileBytes(shots[i]), &screens[i])) << "shot " << i;
    return screens;
}

// Every frame of an animation as ffmpeg decodes it.
std::vector<RgbImage> FramesByFfmpeg(const std::string &path) {
    std::string out;
    RunCommand("ffmpeg -v error -i " + Quoted(path) + " -f image2pipe -c:v ppm -", &out);
    const std::vector<uint8_t> bytes(out.begin(), out.end());
    std::vector<RgbImage> frames;
    for (size_t at = 0; at < bytes.size();) {
        // Each frame is a P6 picture of 8-bit samples: header, then raster.
        size_t pos = at + 2;
        int numbers[3] = {0, 0, 0};
        for (int &n : numbers) {
            SkipNetpbmSpace(bytes, pos);
            while (pos < bytes.size() && isdigit(bytes[pos]))
                n = n * 10 + (bytes[pos++] - '0');
        }
        const size_t end = pos + 1 + size_t(numbers[0]) * numbers[1] * 3;
        RgbImage frame;
        if (end > bytes.size() ||
            !ParseNetpbm(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + end), &frame))
            break;
        frames.push_back(frame);
        at = end;
    }
    return frames;
}

// ---- the PC ---------------------------------------------------------------

// Waits until the PC's screen satisfies `done`; the last screen in *last.
template <typename Condition> bool WaitForScreen(EmulatedPc *pc, RgbImage *last, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ScreenSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PcScreen(pc, last) && done(*last)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Expects the screen to become exactly `expected`.
void ExpectScreen(EmulatedPc *pc, const RgbImage &expected, const std::string &what) {
    RgbImage screen;
    const bool shown = WaitForScreen(
        pc, &screen, [&](const RgbImage &s) { return Difference(s, expected) == ""; });
    EXPECT_TRUE(shown) << what << ": " << Difference(screen, expected);
}

// The sanitizers' settings of this run, for the viewer in the PC too, with
// the suppressions file they name.
std::string SanitizerSettings(Initramfs *image) {
    std::string settings;
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char *value = getenv(name);
        if (!value || !*value) continue;
        settings += std::string(name) + "=" + value + " ";
        const std::string text = value;
        const size_t at = text.find("suppressions=");
        if (at != std::string::npos) {
            const size_t start = at + 13;
            const std::string file = text.substr(start, text.find(':', start) - start);
            AddHostFile(image, file, file);
        }
    }
    return settings;
}

// The image: the PC's system, the viewer with its libraries, two samples,
// and a user of the console besides root.
struct PcImage {
    std::string path;
    std::string sanitizers; // settings passed to the viewer
};

bool MakeImage(const PcKernel &kernel, const std::vector<std::string> &modules, PcImage *made) {
    Initramfs image;
    std::string why;
    if (!AddPcSystem(&image, kernel, modules, &why)) {
        ADD_FAILURE() << why;
        return false;
    }
    if (!AddProgramWithLibraries(&image, "/bin/tessaly", TESSALY_BINARY)) {
        ADD_FAILURE() << "ldd cannot list the viewer's libraries";
        return false;
    }
    // The terminal display, where the console cannot be used, draws with
    // libchafa, which the viewer opens when it chooses that display.
    if (TerminalDrawingBuilt() && !AddOpenedLibrary(&image, "libchafa.so.0")) {
        ADD_FAILURE() << "libchafa.so.0 is not found";
        return false;
    }
    for (const char *sample : {"mosaic.gif", "bounce.fli"})
        AddHostFile(&image, std::string("/samples/") + sample, SampleDirectory + sample);
    AddText(&image, "/etc/passwd", "root:x:0:0::/:/bin/sh\nviewer:x:1000:1000::/tmp:/bin/sh\n",
            false);
    AddText(&image, "/etc/group", "root:x:0:\nvideo:x:44:\nviewer:x:1000:\n", false);
    made->sanitizers = SanitizerSettings(&image);
    made->path = TempPath("initramfs.cpio");
    EXPECT_TRUE(WriteInitramfs(image, made->path));
    return true;
}

// The command that runs the viewer on the first console as `user`, its
// messages on the serial console, with the console as its controlling
// terminal (as after a login there).
std::string ViewerOnConsole(const PcImage &image, const std::string &user,
                            const std::string &settings, const std::string &arguments) {
    const std::string run = "env " + image.sanitizers + settings + " /bin/tessaly " + arguments;
    const std::string as =
        user == "root" ? run : "su -s /bin/sh " + user + " -c 'exec " + run + "'";
    return "setsid -c " + as + " </dev/tty1 >/dev/tty1 2>/dev/ttyS0";
}

// Boots the PC and writes a line on the first and second consoles; the
// first console's screen in *textScreen.
bool BootWithText(EmulatedPc *pc, const PcKernel &kernel, const PcImage &image,
                  const std::vector<std::string> &adapter, const std::string &commandLine,
                  RgbImage *textScreen) {
    std::string why;
    if (!BootPc(pc, kernel, image.path, adapter, commandLine, &why)) {
        ADD_FAILURE() << why;
        return false;
    }
    EXPECT_EQ(PcRun(pc, "echo 'Tessaly on the first console' >/dev/tty1; "
                        "echo 'the second console' >/dev/tty2"),
              0);
    if (!PcScreen(pc, textScreen)) {
        ADD_FAILURE() << "no screen capture";
        return false;
    }
    return true;
}

// Expects the text console exactly as it was before the viewer ran, and
// live: a line written to it shows. That screen is the one to come back to
// after the next run.
void ExpectTextBack(EmulatedPc *pc, RgbImage *textScreen, const std::string &after) {
    ExpectScreen(pc, *textScreen, "the text console as it was, after " + after);
    EXPECT_EQ(PcRun(pc, "echo 'back after " + after + "' >/dev/tty1"), 0);
    RgbImage screen;
    EXPECT_TRUE(WaitForScreen(pc, &screen,
                              [&](const RgbImage &s) {
                                  return s.width == textScreen->width &&
                                         Difference(s, *textScreen) != "";
                              }))
        << "the console shows no text written to it after " << after;
    *textScreen = screen;
}

class ConsoleOnPc : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        const bool found = FindPcKernel(&kernel, &why);
        REQUIRE_OR_SKIP(found, why);
    }
    PcKernel kernel;
};

// The picture as a user on the console in front, the seat's devices his
// (as logind grants them): chosen without being asked, panned, a mode
// down, another console and back, Escape. Then the animation, SIGHUP while
// a picture is up, and the one line of a user without the device.
void CheckDisplayController(const PcKernel &kernel, const DisplayAdapter &adapter) {
    SCOPED_TRACE(adapter.name);
    PcImage image;
    if (!MakeImage(kernel, adapter.modules, &image)) return;
    EmulatedPc pc;
    RgbImage text;
    if (!BootWithText(&pc, kernel, image, adapter.options, "", &text)) return;

    const std::vector<RgbImage> shots =
        ScriptedScreens("mosaic.gif", {"shot", "right", "right", "down", "shot", "-", "shot"});
    ASSERT_EQ(shots.size(), 3u);
    ASSERT_EQ(PcRun(&pc, "chown viewer /dev/dri/card0 /dev/tty1"), 0);
    int job = PcStart(&pc, ViewerOnConsole(image, "viewer", "", "/samples/mosaic.gif"));
    ExpectScreen(&pc, Placed(shots[0], ScreenWidth, ScreenHeight), "the picture at 1024 x 768");
    ASSERT_TRUE(PcKeys(&pc, {"right", "right", "down"}));
    ExpectScreen(&pc, Placed(shots[1], ScreenWidth, ScreenHeight), "panned right twice and down");
    ASSERT_TRUE(PcKeys(&pc, {"minus"}));
    ExpectScreen(&pc, Placed(shots[2], ScreenWidth, ScreenHeight), "one mode down, 800 x 600");

    // The second console shows its own text in the console's own mode; back
    // on the first, the picture is drawn again.
    ASSERT_TRUE(PcKeys(&pc, {"ctrl-alt-f2"}));
    RgbImage screen;
    EXPECT_TRUE(WaitForScreen(&pc, &screen,
                              [&](const RgbImage &s) {
                                  return s.width == text.width && s.height == text.height &&
                                         Difference(s, text) != "";
                              }))
        << "the second console in front: " << screen.width << "x" << screen.height;
    ASSERT_TRUE(PcKeys(&pc, {"ctrl-alt-f1"}));
    ExpectScreen(&pc, Placed(shots[2], ScreenWidth, ScreenHeight), "back on the first console");

    ASSERT_TRUE(PcKeys(&pc, {"esc"}));
    EXPECT_EQ(PcWaitExit(&pc, job), 0);
    ExpectTextBack(&pc, &text, "Escape");
    EXPECT_EQ(PcSerial(pc).find("tessaly:"), std::string::npos) << PcSerial(pc);

    // The animation plays (three different frames seen, each one of the
    // frames ffmpeg decodes, within the 6-bit palette's rounding) until a
    // key ends it.
    job = PcStart(&pc,
                  ViewerOnConsole(image, "root", "TESSALY_DISPLAY=console", "/samples/bounce.fli"));
    if (HaveOracle("ffmpeg")) {
        const std::vector<RgbImage> frames = FramesByFfmpeg(SampleDirectory + "bounce.fli");
        EXPECT_GE(frames.size(), 40u);
        std::set<size_t> seen;
        int unmatched = 0;
        EXPECT_TRUE(WaitForScreen(&pc, &screen,
                                  [&](const RgbImage &s) {
                                      const RgbImage mode = Unplaced(s, 320, 200);
                                      bool matched = false;
                                      for (size_t i = 0; i < frames.size() && !mode.rgb.empty();
                                           ++i) {
                                          if (Difference(mode, frames[i], 3) == "") {
                                              seen.insert(i);
                                              matched = true;
                                          }
                                      }
                                      // A capture between two frames' drawing matches neither.
                                      unmatched += !matched && s.width == ScreenWidth;
                                      return seen.size() >= 3;
                                  }))
            << "frames seen: " << seen.size() << ", captures matching none: " << unmatched;
    }
    ASSERT_TRUE(PcKeys(&pc, {"spc"}));
    EXPECT_EQ(PcWaitExit(&pc, job), 255) << "the exit after an animation";
    ExpectTextBack(&pc, &text, "the animation");

    // SIGHUP once the picture's framebuffer exists: the console is given
    // back by the signal's handler before the signal ends the program.
    EXPECT_EQ(PcRun(&pc, ViewerOnConsole(image, "root", "", "/samples/mosaic.gif") +
                             " & until grep -q tessaly /sys/kernel/debug/dri/0/framebuffer; do "
                             "sleep 0.1; done; sleep 1; kill -HUP $!; wait $!"),
              128 + SIGHUP);
    ExpectTextBack(&pc, &text, "SIGHUP");

    // A user the device is not given to: one line says why, and the
    // terminal display takes over.
    ASSERT_EQ(PcRun(&pc, "chown root /dev/dri/card0"), 0);
    job = PcStart(&pc, ViewerOnConsole(image, "viewer", "", "/samples/mosaic.gif"));
    std::string serial;
    for (int i = 0; i < ScreenSeconds * 10; ++i) {
        serial = PcSerial(pc);
        if (serial.find("tessaly:") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(serial.find("tessaly: cannot show pictures on the console: cannot open "
                          "/dev/dri/card0: Permission denied; drawing them in the terminal "
                          "instead\n"),
              std::string::npos)
        << serial;
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the terminal display starts
    ASSERT_TRUE(PcKeys(&pc, {"esc"}));
    EXPECT_EQ(PcWaitExit(&pc, job), 0);
}

TEST_F(ConsoleOnPc, StandardVgaCardThroughItsKernelDriver) {
    CheckDisplayController(kernel, StandardVga);
}

TEST_F(ConsoleOnPc, VirtioGpuThroughItsKernelDriver) {
    CheckDisplayController(kernel, VirtioGpu);
}

// No display controller driver, only the firmware's VESA framebuffer in
// 1024 x 768 with 24 bits a pixel (vga=0x318): the picture at 1:1, panned,
// and the text console back after Escape.
TEST_F(ConsoleOnPc, VesaFramebufferWithoutADriver) {
    PcImage image;
    if (!MakeImage(kernel, {}, &image)) return;
    EmulatedPc pc;
    RgbImage text;
    if (!BootWithText(&pc, kernel, image, StandardVga.options, "vga=0x318", &text)) return;
    ASSERT_EQ(PcRun(&pc, "test -e /dev/fb0 && ! test -e /dev/dri"), 0)
        << "a framebuffer and no display controller";
    const std::vector<RgbImage> shots =
        ScriptedScreens("mosaic.gif", {"shot", "right", "down", "shot"});
    ASSERT_EQ(shots.size(), 2u);
    const int job = PcStart(&pc, ViewerOnConsole(image, "root", "", "/samples/mosaic.gif"));
    ExpectScreen(&pc, Placed(shots[0], 1024, 768), "the picture at 1024 x 768");
    ASSERT_TRUE(PcKeys(&pc, {"right", "down"}));
    ExpectScreen(&pc, Placed(shots[1], 1024, 768), "panned");
    ASSERT_TRUE(PcKeys(&pc, {"esc"}));
    EXPECT_EQ(PcWaitExit(&pc, job), 0);
    ExpectTextBack(&pc, &text, "Escape");
}

} // namespace
