// The `sdl` display in a real X server: the window shows the screen scaled
// by a whole number, with the same pixels the `none` display's snapshot has,
// and Escape in the window ends the program normally.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "tests/support/gif_writer.h"
#include "tests/support/test_files.h"

extern char **environ;

namespace {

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

class XServer : public ::testing::Test {
  protected:
    pid_t server = -1;
    std::string display;

    void SetUp() override {
        if (!HaveTool("Xvfb") || !HaveTool("xdotool") || !HaveTool("import"))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is not installed";
        // The server picks a free display number itself and writes it to
        // the pipe once it listens: two servers cannot race for one number
        // (the display's socket is not only a file in /tmp).
        int numberPipe[2];
        ASSERT_EQ(pipe(numberPipe), 0);
        std::string screen = "1600x1200x24";
        // -noreset: the server would otherwise reset when its last client
        // (the readiness check) leaves, refusing a viewer that connects then.
        const char *argv[] = {"Xvfb", "-displayfd",   "3",         "-noreset", "-screen",
                              "0",    screen.c_str(), "-nolisten", "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, numberPipe[0]);
        posix_spawn_file_actions_adddup2(&actions, numberPipe[1], 3);
        const int spawned =
            posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(numberPipe[1]);
        if (spawned != 0) server = -1;
        ASSERT_EQ(spawned, 0);
        std::string number;
        pollfd ready{numberPipe[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 30000) == 1 && read(numberPipe[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(numberPipe[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
        display = ":" + number;
        // Ready once a client can talk to it.
        for (int i = 0; i < 200; ++i) {
            if (RunCommand("DISPLAY=" + display + " timeout 5 xdotool getmouselocation " +
                           ">/dev/null 2>&1") == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        FAIL() << "Xvfb did not start";
    }

    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    std::string X(const std::string &command, std::string *out = nullptr) {
        std::string text;
        RunCommand("DISPLAY=" + display + " " + command, out ? out : &text);
        return out ? *out : text;
    }
};

// Mismatching samples between a window capture and the pattern picture
// seen at pan position (panX, panY) in the 640 x 480 mode, scaled by 2.
int Mismatches(const RgbImage &window, int panX, int panY) {
    if (window.width != 1280 || window.height != 960) return -1;
    const std::vector<uint8_t> palette = PatternPalette();
    int mismatches = 0;
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5)
            for (int k = 0; k < 3; ++k) {
                uint8_t expected = WidenDac(palette[PatternPixel(x + panX, y + panY) * 3 + k] >> 2);
                mismatches += window.rgb[((y * 2 + 1) * 1280 + x * 2 + 1) * 3 + k] != expected;
            }
    return mismatches;
}

TEST_F(XServer, WindowShowsTheScreenScaledPansAndEscapeEnds) {
    // 800 x 600 with the limit 640: the 640 x 480 mode, with room to pan.
    std::string gif = WritePatternGif(800, 600);

    std::string displayVariable = "DISPLAY=" + display;
    std::vector<std::string> environment = {displayVariable, "TESSALY_DISPLAY=sdl",
                                            "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin",
                                            // The X and GL libraries keep allocations to
                                            // the end of the process, some in unloaded
                                            // modules no suppression can name.
                                            "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<char *> envp;
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const char *argv[] = {TESSALY_BINARY, gif.c_str(), "640", nullptr};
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
        X("xdotool search --onlyvisible --name tessaly 2>/dev/null", &id);
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(id.empty()) << "no window appeared";
    id = id.substr(0, id.find('\n'));

    // Captures the window until it shows the picture at (panX, panY).
    auto showsPan = [&](int panX, int panY) {
        int mismatches = -1;
        for (int attempt = 0; attempt < 50 && mismatches != 0; ++attempt) {
            std::string capture;
            X("timeout 10 import -window " + id + " -depth 8 ppm:- 2>/dev/null", &capture);
            RgbImage window;
            if (ParseNetpbm(std::vector<uint8_t>(capture.begin(), capture.end()), &window))
                mismatches = Mismatches(window, panX, panY);
            if (mismatches != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return mismatches;
    };
    EXPECT_EQ(showsPan(0, 0), 0);
    X("xdotool key --window " + id + " Right");
    EXPECT_EQ(showsPan(5, 0), 0);
    X("xdotool key --window " + id + " End");
    EXPECT_EQ(showsPan(160, 120), 0);

    // The same screen through the `none` display's snapshot.
    std::string shot = TempPath("shot.ppm");
    ASSERT_EQ(RunCommand("env TESSALY_DISPLAY=none TESSALY_KEYS=right,end,shot:" + shot + " " +
                         TESSALY_BINARY + " " + gif + " 640 </dev/null"),
              0);
    RgbImage snapshot;
    ASSERT_TRUE(ParseNetpbm(ReadFileBytes(shot), &snapshot));
    ASSERT_EQ(snapshot.width, 640);
    const std::vector<uint8_t> palette = PatternPalette();
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5)
            ASSERT_EQ(snapshot.rgb[(y * 640 + x) * 3],
                      WidenDac(palette[PatternPixel(x + 160, y + 120) * 3] >> 2));

    X("xdotool key --window " + id + " Escape");
    int status = -1;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(viewer, &status, WNOHANG) == viewer) {
            guard.pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = -1;
    }
    if (status == -1) FAIL() << "Escape did not end the program";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without a display to reach, SDL would draw into memory: a window no one
// sees, waiting for keys that never come. The program takes the `none`
// display instead, which ends as its empty key script does.
TEST(SdlDisplay, NoReachableDisplayIsNotAnInvisibleWindow) {
    std::string gif = WritePatternGif(64, 48);
    const int status =
        RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TESSALY_DISPLAY=sdl "
                   "SDL_AUDIODRIVER=dummy timeout 20 " TESSALY_BINARY " " +
                   gif + " </dev/null >/dev/null 2>&1");
    EXPECT_EQ(status, 0) << "124: still waiting for a key after 20 s";
}

} // namespace
