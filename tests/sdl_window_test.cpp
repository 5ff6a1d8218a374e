// The `sdl` display in a real X server (the program's own window, and SDL's
// where SDL_VIDEODRIVER asks for it), with and without a window manager:
// the window is a monitor sized once for the card's largest mode; each mode
// shows in it, and in full screen, at the largest whole-number scale that
// fits, centred, black around, with the same pixels the `none` display's
// snapshot has; F11 twice gives the window back at its size; Escape in the
// window ends the program normally.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/gif_writer.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"
#include "tests/support/x_server.h"

namespace {

// The screen of the X server: 1280 x 1024, the card's largest mode, fits it
// at 1:1 with room for a title bar, so that is the window's size.
constexpr int ScreenWidth = 1600, ScreenHeight = 1200;
constexpr int WindowWidth = 1280, WindowHeight = 1024;

// Ends a spawned program that a failed check left running.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// One step of a run: the key pressed in the window (none for the start),
// the same key in the `none` display's script ("" where that display has no
// such key: F11 changes only the window), and whether full screen follows.
struct Step {
    const char *key;
    const char *script;
    bool fullScreen;
};

// The snapshot shown on a room of roomWidth x roomHeight: scaled by the
// largest whole number that fits, centred, black around.
RgbImage OnMonitor(const RgbImage &shot, int roomWidth, int roomHeight) {
    RgbImage expected;
    expected.width = roomWidth;
    expected.height = roomHeight;
    expected.rgb.assign(size_t{3} * roomWidth * roomHeight, 0);
    const int scale = std::min(roomWidth / shot.width, roomHeight / shot.height);
    const int left = (roomWidth - shot.width * scale) / 2;
    const int top = (roomHeight - shot.height * scale) / 2;
    for (int y = 0; y < shot.height * scale; ++y)
        for (int x = 0; x < shot.width * scale; ++x)
            for (int k = 0; k < 3; ++k)
                expected.rgb[(size_t(top + y) * roomWidth + left + x) * 3 + k] =
                    shot.rgb[(size_t(y / scale) * shot.width + x / scale) * 3 + k];
    return expected;
}

// Pixels that differ, or -1 when the sizes differ.
long Differences(const RgbImage &a, const RgbImage &b) {
    if (a.width != b.width || a.height != b.height) return -1;
    long count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        count +=
            a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return count;
}

class Window : public ::testing::Test {
  protected:
    XServer x;
    std::string gif;

    void SetUp() override {
        REQUIRE_OR_SKIP(HaveXServerTools() && HaveTool("import"),
                        "Xvfb, xdotool or ImageMagick is not installed");
        ASSERT_TRUE(StartXServer(&x, std::to_string(ScreenWidth) + "x" +
                                         std::to_string(ScreenHeight) + "x24"));
        // 800 x 600: shown in the 800 x 600 mode, and with room to pan in
        // the 640 x 480 one.
        gif = WritePatternGif(800, 600);
    }

    // The `none` display's snapshot after each step's script key.
    std::vector<RgbImage> Snapshots(const std::vector<Step> &steps) {
        std::string keys;
        std::vector<std::string> paths;
        for (const Step &s : steps) {
            if (*s.script) keys += std::string(s.script) + ",";
            paths.push_back(TempPath("shot.ppm"));
            keys += "shot:" + paths.back() + ",";
        }
        EXPECT_EQ(RunCommand("env TESSALY_DISPLAY=none TESSALY_KEYS=" + keys + "esc " +
                             TESSALY_BINARY + " " + gif + " </dev/null"),
                  0);
        std::vector<RgbImage> shots(paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_TRUE(ParseNetpbm(ReadFileBytes(paths[i]), &shots[i])) << paths[i];
        return shots;
    }

    // Runs the viewer in a window through the steps: after each, the window
    // must show that step's snapshot on the monitor it stands for; then the
    // way out (xdotool's arguments, "{}" for the window) must end it with
    // status 0, asked once more after 5 s with askAgain (a window manager
    // on a busy machine may not have its key bindings in place yet). With
    // sdlDriver, SDL's own window on that video driver, not the program's
    // own window on X11.
    void Play(const std::vector<Step> &steps, bool startFullScreen = false,
              const char *sdlDriver = nullptr, std::string wayOut = "key --window {} Escape",
              bool askAgain = false) {
        const std::vector<RgbImage> shots = Snapshots(steps);
        ASSERT_FALSE(HasFailure());

        std::vector<std::string> environment = {
            "DISPLAY=" + x.display, "TESSALY_DISPLAY=sdl", "SDL_AUDIODRIVER=dummy",
            "PATH=/usr/bin:/bin",
            std::string("TESSALY_FULLSCREEN=") + (startFullScreen ? "1" : "0"),
            // The X and GL libraries keep allocations to the end of the
            // process, some in unloaded modules no suppression can name.
            "ASAN_OPTIONS=detect_leaks=0"};
        if (sdlDriver) environment.push_back(std::string("SDL_VIDEODRIVER=") + sdlDriver);
        std::vector<char *> envp;
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const char *argv[] = {TESSALY_BINARY, gif.c_str(), nullptr};
        pid_t viewer = -1;
        ASSERT_EQ(posix_spawn(&viewer, TESSALY_BINARY, nullptr, nullptr, const_cast<char **>(argv),
                              envp.data()),
                  0);
        ChildGuard guard{viewer};

        std::string id;
        for (int i = 0; i < 300 && id.empty(); ++i) { // a loaded machine can take its time
            int status = 0;
            if (waitpid(viewer, &status, WNOHANG) == viewer) {
                guard.pid = -1;
                FAIL() << "the viewer ended before a window appeared, status " << status;
            }
            RunOnServer(x, "xdotool search --onlyvisible --class tessaly 2>/dev/null", &id);
            if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(id.empty()) << "no window appeared";
        id = id.substr(0, id.find('\n'));

        for (size_t i = 0; i < steps.size(); ++i) {
            const Step &s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " " + (*s.key ? s.key : "(start)"));
            if (*s.key) RunOnServer(x, "xdotool key --window " + id + " " + s.key);
            const RgbImage expected = s.fullScreen ? OnMonitor(shots[i], ScreenWidth, ScreenHeight)
                                                   : OnMonitor(shots[i], WindowWidth, WindowHeight);
            // Captures the window until it shows the expected picture.
            long differences = -2;
            RgbImage window;
            for (int attempt = 0; attempt < 50 && differences != 0; ++attempt) {
                std::string capture;
                RunOnServer(x, "timeout 10 import -window " + id + " -depth 8 ppm:- 2>/dev/null",
                            &capture);
                window = RgbImage{};
                if (ParseNetpbm(std::vector<uint8_t>(capture.begin(), capture.end()), &window))
                    differences = Differences(window, expected);
                if (differences != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_EQ(differences, 0)
                << "the window measures " << window.width << "x" << window.height << ", expected "
                << expected.width << "x" << expected.height << " showing a " << shots[i].width
                << "x" << shots[i].height << " screen";
            if (HasFailure()) return;
        }

        wayOut.replace(wayOut.find("{}"), 2, id);
        RunOnServer(x, "xdotool " + wayOut);
        int status = -1;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(viewer, &status, WNOHANG) == viewer) {
                guard.pid = -1;
                break;
            }
            if (askAgain && i == 100) RunOnServer(x, "xdotool " + wayOut);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = -1;
        }
        ASSERT_NE(status, -1) << wayOut << " did not end the program";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
};

// Start in 800 x 600 (1:1), step down to 640 x 480 (2:1) and pan, step up,
// then full screen (800 x 600 at 2:1 on the whole screen), a step down in
// it, and back to the window at its size.
const std::vector<Step> ModesAndFullScreen = {
    {"", "", false},      {"minus", "-", false}, {"Right", "right", false}, {"End", "end", false},
    {"plus", "+", false}, {"F11", "", true},     {"minus", "-", true},      {"F11", "", false},
};

TEST_F(Window, IsAMonitorWithoutAWindowManager) {
    Play(ModesAndFullScreen);
}

TEST_F(Window, IsAMonitorUnderAWindowManager) {
    REQUIRE_OR_SKIP(StartWindowManager(&x, "openbox"), "openbox is not installed");
    Play(ModesAndFullScreen);
}

TEST_F(Window, StartsInFullScreenWhenAsked) {
    Play({{"", "", true}, {"F11", "", false}}, true);
}

// Closing the window ends the program as Escape does: closed through the
// window manager, or destroyed by another program.
TEST_F(Window, ClosingItIsEscape) {
    Play({{"", "", false}}, false, nullptr, "windowclose {}");
    REQUIRE_OR_SKIP(StartWindowManager(&x, "openbox"), "openbox is not installed");
    Play({{"", "", false}}, false, nullptr, "windowactivate --sync {} key alt+F4", true);
}

// Where SDL_VIDEODRIVER asks SDL for the window, SDL's window is the same
// monitor.
TEST_F(Window, SdlsWindowIsTheSameMonitor) {
    Play(ModesAndFullScreen, false, "x11");
}

} // namespace
