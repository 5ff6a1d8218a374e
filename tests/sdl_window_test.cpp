// The `sdl` display in a real X server: the window shows the screen scaled
// by a whole number, with the same pixels the `none` display's snapshot has,
// and Escape in the window ends the program normally.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/adapter.h"
#include "tests/support/gif_writer.h"
#include "tests/support/test_files.h"

extern char **environ;

namespace {

class XServer : public ::testing::Test {
  protected:
    pid_t server = -1;
    std::string display;

    void SetUp() override {
        if (!HaveTool("Xvfb") || !HaveTool("xdotool") || !HaveTool("import"))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is not installed";
        int number = 100 + getpid() % 800;
        display = ":" + std::to_string(number);
        std::string screen = "1600x1200x24";
        const char *argv[] = {"Xvfb",         display.c_str(), "-screen", "0",
                              screen.c_str(), "-nolisten",     "tcp",     nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(
            posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ),
            0);
        posix_spawn_file_actions_destroy(&actions);
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 100; ++i) {
            struct stat st;
            if (stat(socket.c_str(), &st) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

TEST_F(XServer, WindowShowsTheScreenScaledAndEscapeEnds) {
    const int width = 640, height = 480;
    std::string gif = WritePatternGif(width, height);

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
    const char *argv[] = {TESSALY_BINARY, gif.c_str(), nullptr};
    pid_t viewer = -1;
    ASSERT_EQ(posix_spawn(&viewer, TESSALY_BINARY, nullptr, nullptr, const_cast<char **>(argv),
                          envp.data()),
              0);

    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        X("xdotool search --name tessaly 2>/dev/null", &id);
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(id.empty()) << "no window appeared";
    id = id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let it draw

    std::string capture;
    X("import -window " + id + " -depth 8 ppm:- 2>/dev/null", &capture);
    RgbImage window;
    ASSERT_TRUE(ParseNetpbm(std::vector<uint8_t>(capture.begin(), capture.end()), &window));
    // 640 x 480 on a 1600 x 1200 desktop: the largest whole scale is 2.
    ASSERT_EQ(window.width, 1280);
    ASSERT_EQ(window.height, 960);

    // The same screen through the `none` display's snapshot.
    std::string shot = TempPath("shot.ppm");
    ASSERT_EQ(RunCommand("env TESSALY_DISPLAY=none TESSALY_KEYS=shot:" + shot + " " +
                         TESSALY_BINARY + " " + gif + " </dev/null"),
              0);
    RgbImage snapshot;
    ASSERT_TRUE(ParseNetpbm(ReadFileBytes(shot), &snapshot));
    ASSERT_EQ(snapshot.width, width);

    const std::vector<uint8_t> palette = PatternPalette();
    int mismatches = 0;
    for (int y = 0; y < height; y += 7) {
        for (int x = 0; x < width; x += 5) {
            for (int k = 0; k < 3; ++k) {
                uint8_t expected = WidenDac(palette[PatternPixel(x, y) * 3 + k] >> 2);
                uint8_t inWindow = window.rgb[((y * 2 + 1) * window.width + x * 2 + 1) * 3 + k];
                uint8_t inShot = snapshot.rgb[(y * width + x) * 3 + k];
                mismatches += inWindow != expected;
                EXPECT_EQ(inShot, expected);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    X("xdotool key --window " + id + " Escape");
    int status = -1;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(viewer, &status, WNOHANG) == viewer) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = -1;
    }
    if (status == -1) {
        kill(viewer, SIGKILL);
        waitpid(viewer, nullptr, 0);
        FAIL() << "Escape did not end the program";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
