// Each display maps only its own libraries into the running program: the
// scripted display none of SDL, X11 or chafa (nor does the automatic choice
// where nothing can be shown), the terminal chafa but no SDL or X11, the
// window on X11 Xlib but no SDL or chafa. Read from /proc/PID/maps of the
// real program while it shows a picture.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

#include "platform/host/display_terminal.h"
#include "tests/support/gif_writer.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"
#include "tests/support/x_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// The libraries of each display, by the start of their file names.
const std::vector<std::string> Sdl = {"libSDL2"};
const std::vector<std::string> X11 = {"libX11", "libxcb", "libXext"};
const std::vector<std::string> Chafa = {"libchafa", "libglib"};

// The shared objects a process has mapped, one file name a line.
std::string MappedLibraries(pid_t pid) {
    std::vector<uint8_t> bytes = ReadFileBytes("/proc/" + std::to_string(pid) + "/maps");
    std::string maps(bytes.begin(), bytes.end()), names;
    for (size_t at = 0; at < maps.size();) {
        size_t end = maps.find('\n', at);
        if (end == std::string::npos) end = maps.size();
        const std::string line = maps.substr(at, end - at);
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names += line.substr(slash + 1) + "\n";
        at = end + 1;
    }
    return names;
}

bool Maps(const std::string &libraries, const std::vector<std::string> &prefixes) {
    for (const std::string &p : prefixes)
        if (libraries.find("\n" + p) != std::string::npos || libraries.rfind(p, 0) == 0)
            return true;
    return false;
}

// Which display libraries a running viewer must have mapped.
struct Mapped {
    bool sdl, x11, chafa;
};

void ExpectMapped(pid_t pid, Mapped expected) {
    const std::string libraries = MappedLibraries(pid);
    EXPECT_NE(libraries.find("libjpeg"), std::string::npos) << libraries; // the maps were read
    EXPECT_EQ(Maps(libraries, Sdl), expected.sdl) << libraries;
    EXPECT_EQ(Maps(libraries, X11), expected.x11) << libraries;
    EXPECT_EQ(Maps(libraries, Chafa), expected.chafa) << libraries;
}

// The viewer started with this environment added to the test's own and the
// given standard input and output; ended (SIGTERM, which it takes as
// Escape) when this goes, and its exit status kept.
struct Viewer {
    pid_t pid = -1;
    int status = -1;

    bool Start(const std::vector<std::string> &environment, const std::string &file,
               int inputOutput = -1) {
        // The test's own environment, less what is given anew.
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            bool given = false;
            for (const std::string &g : environment)
                given |= entry.compare(0, g.find('=') + 1, g, 0, g.find('=') + 1) == 0;
            if (!given) env.push_back(entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const char *argv[] = {TESSALY_BINARY, file.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (inputOutput >= 0) {
            posix_spawn_file_actions_adddup2(&actions, inputOutput, 0);
            posix_spawn_file_actions_adddup2(&actions, inputOutput, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        const int result = posix_spawn(&pid, TESSALY_BINARY, &actions, nullptr,
                                       const_cast<char **>(argv), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) pid = -1;
        return result == 0;
    }

    bool Running() {
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
        return pid > 0;
    }

    // Asks it to end and waits (20 s at most); its exit status, -1 when it
    // had to be killed.
    int End() {
        if (pid <= 0) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        kill(pid, SIGTERM);
        for (int i = 0; i < 400; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }

    ~Viewer() {
        if (pid > 0) End();
    }
};

// Waits until ready() holds while the viewer runs (30 s at most).
bool WaitUntil(Viewer *viewer, const std::function<bool()> &ready) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && viewer->Running()) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

TEST(DisplayLibraries, TheScriptedDisplayAndTheChoiceWithoutADisplayMapNone) {
    const std::string gif = WritePatternGif(64, 48);
    const struct {
        const char *name;
        std::vector<std::string> environment;
    } cases[] = {
        {"TESSALY_DISPLAY=none", {"TESSALY_DISPLAY=none"}},
        // As in a remote shell: no display named, no terminal (the test's
        // own standard input and output are not one either), so the choice
        // falls to the scripted display without trying SDL.
        {"the automatic choice",
         {"TESSALY_DISPLAY=", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shot = TempPath("shot.ppm");
        std::vector<std::string> environment = c.environment;
        // The snapshot says the picture is on the screen; the script then
        // waits a while, and ends with Escape.
        environment.push_back("TESSALY_KEYS=shot:" + shot + ",wait:3000");
        Viewer viewer;
        ASSERT_TRUE(viewer.Start(environment, gif));
        ASSERT_TRUE(WaitUntil(&viewer, [&] { return FileExists(shot); }))
            << "no snapshot was written";
        ExpectMapped(viewer.pid, {.sdl = false, .x11 = false, .chafa = false});
        EXPECT_EQ(viewer.End(), 0);
    }
}

// A pseudo-terminal of 80 x 24 cells for the viewer's standard input and
// output; the test reads what the viewer writes to it.
struct PseudoTerminal {
    int master = -1, slave = -1;
    std::string output;

    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        winsize size{24, 80, 0, 0};
        return slave >= 0 && ioctl(master, TIOCSWINSZ, &size) == 0;
    }
    void Read() {
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, size_t(n));
        }
    }
    ~PseudoTerminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

TEST(DisplayLibraries, TheTerminalMapsChafaButNoSdlOrX11) {
    REQUIRE_OR_SKIP(TerminalDrawingBuilt(), "built without libchafa");
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    Viewer viewer;
    ASSERT_TRUE(viewer.Start({"TESSALY_DISPLAY=terminal", "TERM=xterm-256color",
                              "COLORTERM=truecolor", "TESSALY_TERMINAL_MODE=symbols"},
                             WritePatternGif(64, 48), terminal.slave));
    // Drawn: the picture's coloured symbols follow the switch to the
    // alternate screen.
    ASSERT_TRUE(WaitUntil(&viewer, [&] {
        terminal.Read();
        const size_t screen = terminal.output.find("\x1b[?1049h");
        return screen != std::string::npos &&
               terminal.output.find("\x1b[38;2;", screen) != std::string::npos;
    })) << "nothing was drawn";
    ExpectMapped(viewer.pid, {.sdl = false, .x11 = false, .chafa = true});
    EXPECT_EQ(viewer.End(), 0);
}

TEST(DisplayLibraries, TheWindowOnX11MapsXlibButNoSdlOrChafa) {
    REQUIRE_OR_SKIP(HaveXServerTools(), "Xvfb or xdotool is not installed");
    XServer x;
    ASSERT_TRUE(StartXServer(&x, "1600x1200x24"));
    Viewer viewer;
    ASSERT_TRUE(viewer.Start({"DISPLAY=" + x.display, "TESSALY_DISPLAY=sdl", "SDL_VIDEODRIVER=",
                              // The X libraries keep allocations to the end.
                              "ASAN_OPTIONS=detect_leaks=0"},
                             WritePatternGif(64, 48)));
    ASSERT_TRUE(WaitUntil(&viewer, [&] {
        std::string id;
        RunOnServer(x, "xdotool search --onlyvisible --class tessaly 2>/dev/null", &id);
        return !id.empty();
    })) << "no window appeared";
    ExpectMapped(viewer.pid, {.sdl = false, .x11 = true, .chafa = false});
    EXPECT_EQ(viewer.End(), 0);
}

} // namespace
