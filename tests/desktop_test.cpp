// The viewer on a desktop, in a real X server with a window manager, as a
// person meets it: the window and its frame fit the desktop's usable area
// (a panel at the bottom, a title bar on top); the title names the file
// (escaped), the picture's size and the mode, and follows a mode step; a
// file that cannot be shown, started without a terminal on standard error,
// says why in a message box that a key closes, and so does the usage.
// Both windows are checked: the program's own on X11 and SDL's.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/gif_writer.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"
#include "tests/support/x_server.h"

namespace {

using namespace std::chrono_literals;

// A program started on the test's X server, in a process group of its own:
// SDL's message box runs in a child of the viewer, and a failed check ends
// both.
struct Started {
    pid_t pid = -1;
    Started() = default;
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;
    ~Started() { End(); }

    void End() {
        if (pid <= 0) return;
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // Standard input from /dev/null, standard output to outPath, standard
    // error to errorPath or, where errorFd >= 0, to that descriptor.
    bool Start(const XServer &x, std::vector<std::string> environment,
               const std::vector<std::string> &arguments, const std::string &outPath = "/dev/null",
               const std::string &errorPath = "/dev/null", int errorFd = -1) {
        environment.insert(environment.begin(), {"DISPLAY=" + x.display, "PATH=/usr/bin:/bin",
                                                 "HOME=/tmp", "SDL_AUDIODRIVER=dummy",
                                                 // The X libraries keep allocations to the end.
                                                 "ASAN_OPTIONS=detect_leaks=0"});
        std::vector<char *> envp, argv;
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = arguments;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (errorFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int spawned =
            posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) pid = -1;
        return spawned == 0;
    }

    // The exit status once the program has ended within `limit`, else -1.
    int Ended(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }
};

// The first visible window xdotool finds with `search` (its arguments),
// waited for up to 30 s while `program` runs; "" when none appears.
std::string FindWindow(const XServer &x, const std::string &search, Started &program) {
    for (int i = 0; i < 300; ++i) {
        std::string ids;
        RunOnServer(x, "xdotool search --onlyvisible " + search + " 2>/dev/null", &ids);
        if (!ids.empty()) return ids.substr(0, ids.find('\n'));
        if (program.pid > 0 && program.Ended(0ms) != -1) return "";
        std::this_thread::sleep_for(100ms);
    }
    return "";
}

// The window's _NET_WM_NAME as xprop prints it, its quoting undone.
std::string Title(const XServer &x, const std::string &id) {
    std::string out;
    RunOnServer(x, "xprop -id " + id + " -notype _NET_WM_NAME 2>/dev/null", &out);
    const size_t open = out.find('"'), close = out.rfind('"');
    if (open == std::string::npos || close <= open) return "";
    std::string title;
    for (size_t i = open + 1; i < close; ++i) {
        if (out[i] == '\\' && i + 1 < close) ++i;
        title += out[i];
    }
    return title;
}

// The numbers xprop prints for a CARDINAL property ("NAME(CARDINAL) = 1, 2").
std::vector<long> Cardinals(const XServer &x, const std::string &where, const std::string &name) {
    std::string out;
    RunOnServer(x, "xprop " + where + " " + name + " 2>/dev/null", &out);
    std::vector<long> values;
    const size_t equals = out.find('=');
    if (equals == std::string::npos) return values;
    const char *p = out.c_str() + equals + 1;
    while (*p) {
        char *end = nullptr;
        const long v = strtol(p, &end, 10);
        if (end == p) break;
        values.push_back(v);
        p = end;
        while (*p == ',' || *p == ' ')
            ++p;
    }
    return values;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the window is on the screen, from xwininfo.
Geometry WindowGeometry(const XServer &x, const std::string &id) {
    std::string out;
    RunOnServer(x, "xwininfo -id " + id + " 2>/dev/null", &out);
    Geometry g;
    auto field = [&](const char *label) {
        const size_t at = out.find(label);
        return at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen(label));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.width = field("Width:");
    g.height = field("Height:");
    return g;
}

// A file under a fresh folder of its own, so that its name is exactly `name`.
std::string FileNamed(const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::string folder = TempPath("folder");
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
    return path;
}

std::string Sample(const char *name) {
    return std::string(TESSALY_SOURCE_DIR) + "/samples/" + name;
}

// A panel along the bottom of the screen, as a desktop has: a window whose
// strut the window manager takes off the work area.
bool StartPanel(const XServer &x, int screenWidth, int screenHeight, int height, Started *panel) {
    if (!HaveTool("xlogo")) return false;
    const std::string geometry = std::to_string(screenWidth) + "x" + std::to_string(height) +
                                 "+0+" + std::to_string(screenHeight - height);
    const std::string errors = TempPath("xlogo.txt");
    std::string id;
    // A second try on a busy machine, where a window manager just started
    // has been seen to leave the first window unmapped.
    for (int attempt = 0; attempt < 2 && id.empty(); ++attempt) {
        panel->End();
        if (!panel->Start(x, {}, {"xlogo", "-geometry", geometry}, "/dev/null", errors))
            return false;
        id = FindWindow(x, "--class xlogo", *panel);
    }
    if (id.empty()) {
        const std::vector<uint8_t> said = ReadFileBytes(errors);
        ADD_FAILURE() << "the panel's window did not appear: "
                      << std::string(said.begin(), said.end());
        return false;
    }
    const std::string strut =
        "0,0,0," + std::to_string(height) + ",0,0,0,0,0,0,0," + std::to_string(screenWidth - 1);
    // A strut set while the window manager is still taking the window in can
    // go unnoticed: it is set again until the work area shrinks.
    for (int attempt = 0; attempt < 10; ++attempt) {
        RunOnServer(x, "xprop -id " + id +
                           " -f _NET_WM_STRUT_PARTIAL 32c -set _NET_WM_STRUT_PARTIAL " + strut);
        for (int i = 0; i < 20; ++i) {
            const std::vector<long> area = Cardinals(x, "-root", "_NET_WORKAREA");
            if (area.size() >= 4 && area[3] == screenHeight - height) return true;
            std::this_thread::sleep_for(100ms);
        }
    }
    ADD_FAILURE() << "the window manager did not take the panel's strut";
    return false;
}

// The work area the window manager announces, once it has announced one.
std::vector<long> WorkArea(const XServer &x) {
    std::vector<long> area;
    for (int i = 0; i < 100 && area.size() < 4; ++i) {
        area = Cardinals(x, "-root", "_NET_WORKAREA");
        if (area.size() < 4) std::this_thread::sleep_for(100ms);
    }
    return area;
}

bool HaveDesktopTools() {
    return HaveXServerTools() && HaveTool("xprop") && HaveTool("xwininfo");
}

// The environment that picks a window: the program's own on X11, or SDL's.
std::vector<std::string> WindowRoad(bool sdl) {
    std::vector<std::string> e = {"TESSALY_DISPLAY=sdl"};
    if (sdl) e.push_back("SDL_VIDEODRIVER=x11");
    return e;
}

// ---- a window that fits the desk --------------------------------------------

// The position and size the program asked for in its size hints ("program
// specified location: X, Y", "program specified size: W by H"), before a
// window manager moved or shrank the window to its liking; {-1...} when
// there are none.
Geometry AskedGeometry(const XServer &x, const std::string &id) {
    std::string out;
    RunOnServer(x, "xprop -id " + id + " WM_NORMAL_HINTS 2>/dev/null", &out);
    Geometry g{-1, -1, -1, -1};
    const size_t location = out.find("program specified location:");
    if (location != std::string::npos)
        sscanf(out.c_str() + location, "program specified location: %d, %d", &g.x, &g.y);
    const size_t size = out.find("program specified size:");
    if (size != std::string::npos)
        sscanf(out.c_str() + size, "program specified size: %d by %d", &g.width, &g.height);
    return g;
}

TEST(Desktop, TheWindowAndItsFrameFitTheUsableArea) {
    REQUIRE_OR_SKIP(HaveDesktopTools() && HaveTool("openbox") && HaveTool("xlogo"),
                    "Xvfb, xdotool, xprop, xwininfo, openbox or xlogo is not installed");
    const struct {
        int screenWidth, screenHeight, panel;
        bool windowManager, sdl;
        // The window's size where known in advance: the card's largest mode,
        // 1280 x 1024, fits 1:1 below a 1080-line screen's title bar.
        int width, height;
    } cases[] = {
        {1366, 768, 40, true, false, 0, 0},
        {1366, 768, 40, true, true, 0, 0},
        {1920, 1080, 0, true, false, 1280, 1024},
        {1920, 1080, 0, true, true, 1280, 1024},
        // A work area announced on a bare server: no frame, and no window
        // manager that would move or shrink a window that does not fit.
        // SDL cannot tell a frame that is not there from one it does not
        // see, and leaves room for a title bar.
        {1366, 768, 40, false, false, 910, 728},
        {1366, 768, 40, false, true, 860, 688},
    };
    const std::string gif = WritePatternGif(64, 48);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight) +
                     (c.panel ? " with a panel" : "") +
                     (c.windowManager ? " under openbox" : " without a window manager") +
                     (c.sdl ? ", SDL's window" : ", own window"));
        XServer x;
        ASSERT_TRUE(StartXServer(&x, std::to_string(c.screenWidth) + "x" +
                                         std::to_string(c.screenHeight) + "x24"));
        Started panel;
        if (c.windowManager) {
            ASSERT_TRUE(StartWindowManager(&x, "openbox"));
            if (c.panel) {
                ASSERT_TRUE(StartPanel(x, c.screenWidth, c.screenHeight, c.panel, &panel));
            }
        } else {
            RunOnServer(x, "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0," +
                               std::to_string(c.screenWidth) + "," +
                               std::to_string(c.screenHeight - c.panel));
        }
        const std::vector<long> area = WorkArea(x);
        ASSERT_GE(area.size(), 4u);

        Started viewer;
        ASSERT_TRUE(viewer.Start(x, WindowRoad(c.sdl), {TESSALY_BINARY, gif}));
        const std::string id = FindWindow(x, "--class tessaly", viewer);
        ASSERT_FALSE(id.empty()) << "no window appeared";
        // The window manager frames the window; SDL's is fitted to its frame
        // once shown: the geometry settles.
        Geometry g, before;
        std::vector<long> frame;
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(200ms);
            frame = Cardinals(x, "-id " + id, "_NET_FRAME_EXTENTS");
            if (!c.windowManager) frame = {0, 0, 0, 0};
            g = WindowGeometry(x, id);
            if (frame.size() == 4 && i > 0 && g.x == before.x && g.y == before.y &&
                g.width == before.width && g.height == before.height)
                break;
            before = g;
        }
        ASSERT_EQ(frame.size(), 4u) << "the window manager framed no window";
        auto expectWithin = [&](const Geometry &w, const char *what) {
            SCOPED_TRACE(what);
            const long left = w.x - frame[0], top = w.y - frame[2];
            const long right = w.x + w.width + frame[1], bottom = w.y + w.height + frame[3];
            EXPECT_GE(left, area[0]);
            EXPECT_GE(top, area[1]);
            EXPECT_LE(right, area[0] + area[2]);
            EXPECT_LE(bottom, area[1] + area[3]) << "the window reaches below the usable area";
            if (c.width) {
                EXPECT_EQ(w.width, c.width);
                EXPECT_EQ(w.height, c.height);
            } else {
                // As large as fits: the window and its frame fill the height.
                EXPECT_EQ(bottom - top, area[3]);
            }
        };
        expectWithin(g, "the window as it is");
        if (!c.sdl) {
            // What the program asked for, before a window manager could
            // correct it; the location is that of the frame's corner.
            Geometry asked = AskedGeometry(x, id);
            asked.x += int(frame[0]);
            asked.y += int(frame[2]);
            expectWithin(asked, "the window as asked for");
        }
        RunOnServer(x, "xdotool key --window " + id + " Escape 2>/dev/null");
        EXPECT_EQ(viewer.Ended(20s), 0);
    }
}

// ---- a title that informs ---------------------------------------------------

TEST(Desktop, TheTitleNamesTheFileThePictureAndTheMode) {
    REQUIRE_OR_SKIP(HaveDesktopTools(), "Xvfb, xdotool, xprop or xwininfo is not installed");
    XServer x;
    ASSERT_TRUE(StartXServer(&x, "1600x1200x24"));
    const std::vector<uint8_t> gif = ReadFileBytes(WritePatternGif(64, 48));
    const struct {
        const char *what;
        std::string path;
        std::string title;
        const char *key;        // a mode step, or "" for none
        std::string afterwards; // the title after it
    } cases[] = {
        {"a plain name", FileNamed("plain.gif", gif),
         "plain.gif \u2014 64 \u00d7 48 \u2014 640 \u00d7 480, 256 colours", "plus",
         "plain.gif \u2014 64 \u00d7 48 \u2014 800 \u00d7 600, 256 colours"},
        // A name that would set a terminal's title, with a byte that is no
        // UTF-8, and one well-formed accented letter that stays.
        {"a name with controls", FileNamed("\x1b]0;owned\x07-\xff-\xc3\xa9.gif", gif),
         "\\x1b]0;owned\\x07-\\xff-\xc3\xa9.gif \u2014 64 \u00d7 48 \u2014 640 \u00d7 480, 256 "
         "colours",
         "", ""},
        {"true colour", Sample("clouds.ppm"),
         "clouds.ppm \u2014 160 \u00d7 100 \u2014 640 \u00d7 480, true colour", "", ""},
        {"an animation", Sample("bounce.fli"),
         "bounce.fli \u2014 320 \u00d7 200 \u2014 320 \u00d7 200, 256 colours, animation", "", ""},
    };
    for (bool sdl : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (sdl ? ", SDL's window" : ", own window"));
            Started viewer;
            ASSERT_TRUE(viewer.Start(x, WindowRoad(sdl), {TESSALY_BINARY, c.path}));
            const std::string id = FindWindow(x, "--class tessaly", viewer);
            ASSERT_FALSE(id.empty()) << "no window appeared";
            std::string title;
            for (int i = 0; i < 100 && title != c.title; ++i) {
                title = Title(x, id);
                if (title != c.title) std::this_thread::sleep_for(100ms);
            }
            EXPECT_EQ(title, c.title);
            if (*c.key) {
                RunOnServer(x, "xdotool key --window " + id + " " + c.key);
                for (int i = 0; i < 100 && title != c.afterwards; ++i) {
                    std::this_thread::sleep_for(100ms);
                    title = Title(x, id);
                }
                EXPECT_EQ(title, c.afterwards) << "after " << c.key;
            }
            RunOnServer(x, "xdotool key --window " + id + " Escape 2>/dev/null");
            EXPECT_NE(viewer.Ended(20s), -1) << "Escape did not end the program";
        }
    }
}

// ---- errors a desktop user sees ---------------------------------------------

// A pseudo-terminal for standard error, as a shell gives.
struct PseudoTerminal {
    int master = -1, slave = -1;
    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        return slave >= 0;
    }
    ~PseudoTerminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

class MessageBox : public ::testing::Test {
  protected:
    XServer x;
    void SetUp() override {
        REQUIRE_OR_SKIP(HaveDesktopTools() && HaveTool("openbox"),
                        "Xvfb, xdotool, xprop, xwininfo or openbox is not installed");
        ASSERT_TRUE(StartXServer(&x, "1366x768x24"));
        ASSERT_TRUE(StartWindowManager(&x, "openbox"));
    }

    // Runs the viewer with `arguments` and standard error to a file (no
    // terminal): a box titled "tessaly" must appear, and `key` in it must
    // end the program with `status`. Returns the box's size, and standard
    // output and error in *out and *errors.
    Geometry BoxUntilKey(const std::vector<std::string> &arguments, const char *key, int status,
                         std::string *out, std::string *errors) {
        const std::string outPath = TempPath("out.txt"), errorPath = TempPath("errors.txt");
        Started viewer;
        std::vector<std::string> argv = {TESSALY_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // In the C locale the box's title is a plain string that xdotool reads.
        EXPECT_TRUE(viewer.Start(x, {"TESSALY_DISPLAY=sdl", "LC_ALL=C"}, argv, outPath, errorPath));
        const std::string id = FindWindow(x, "--name '^tessaly$'", viewer);
        Geometry box;
        if (id.empty()) {
            std::string windows;
            RunOnServer(x, "xwininfo -root -tree 2>&1 | grep -v 'has no name'", &windows);
            ADD_FAILURE() << "no message box appeared; the windows:\n" << windows;
        } else {
            std::this_thread::sleep_for(300ms); // mapped; its keys are read once it is drawn
            box = WindowGeometry(x, id);
            RunOnServer(x, "xdotool key --window " + id + " " + key + " 2>/dev/null");
        }
        EXPECT_EQ(viewer.Ended(20s), status) << key << " in the box did not end the program";
        const std::vector<uint8_t> o = ReadFileBytes(outPath), e = ReadFileBytes(errorPath);
        out->assign(o.begin(), o.end());
        errors->assign(e.begin(), e.end());
        return box;
    }
};

TEST_F(MessageBox, AFileThatCannotBeShownSaysWhyInABox) {
    std::string out, errors;
    const std::string gif89 = FileNamed("new.gif", BytesOf("GIF89a\x01\x00\x01\x00\x00\x00\x00;"));
    const Geometry shortBox = BoxUntilKey({gif89}, "Return", 255, &out, &errors);
    EXPECT_EQ(errors, "tessaly: " + gif89 + ": a kind of picture Tessaly does not read: GIF89a\n");
    // The same reason for a file of a name 80 characters longer: the box
    // holds the line, so it is wider by about as many characters.
    const std::string longer =
        FileNamed("new-" + std::string(80, 'x') + ".gif", ReadFileBytes(gif89));
    const Geometry longBox = BoxUntilKey({longer}, "Escape", 255, &out, &errors);
    EXPECT_EQ(errors.rfind("tessaly: " + longer + ": a kind", 0), 0u) << errors;
    EXPECT_GT(longBox.width, shortBox.width + 80 * 4)
        << "the box does not grow with its line: " << shortBox.width << " and " << longBox.width;
}

TEST_F(MessageBox, TheUsageWithoutAFileShowsInABox) {
    std::string out, errors;
    const Geometry oneLine =
        BoxUntilKey({FileNamed("none.gif", BytesOf("GIF89a"))}, "Return", 255, &out, &errors);
    const Geometry usage = BoxUntilKey({}, "Return", 0, &out, &errors);
    EXPECT_NE(out.find("Syntax: Tessaly filename [maxresolution]"), std::string::npos) << out;
    EXPECT_EQ(errors, "");
    // The usage's twenty lines, not one.
    EXPECT_GT(usage.height, oneLine.height + 10 * 10);
}

// A picture the file holds only in part is shown as far as it goes; once its
// window is closed, the line that says so shows in a box.
TEST_F(MessageBox, APictureShownInPartSaysSoOnceClosed) {
    std::vector<uint8_t> gif = ReadFileBytes(WritePatternGif(64, 48));
    gif.resize(gif.size() * 6 / 10);
    const std::string cut = FileNamed("cut.gif", gif);
    const std::string errorPath = TempPath("errors.txt");
    Started viewer;
    ASSERT_TRUE(viewer.Start(x, {"TESSALY_DISPLAY=sdl", "LC_ALL=C"}, {TESSALY_BINARY, cut},
                             "/dev/null", errorPath));
    const std::string window = FindWindow(x, "--class tessaly", viewer);
    ASSERT_FALSE(window.empty()) << "the picture was not shown";
    RunOnServer(x, "xdotool key --window " + window + " Escape 2>/dev/null");
    const std::string box = FindWindow(x, "--name '^tessaly$'", viewer);
    ASSERT_FALSE(box.empty()) << "no message box appeared";
    std::this_thread::sleep_for(300ms);
    RunOnServer(x, "xdotool key --window " + box + " Return 2>/dev/null");
    EXPECT_EQ(viewer.Ended(20s), 0) << "the status of the key that ended the view";
    const std::vector<uint8_t> said = ReadFileBytes(errorPath);
    EXPECT_EQ(std::string(said.begin(), said.end()).rfind("tessaly: " + cut + ": damaged: ", 0),
              0u);
}

// With a terminal on standard error the line goes there and no box waits:
// the program ends by itself.
TEST_F(MessageBox, NoBoxWhereStandardErrorIsATerminal) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    const std::string bad = FileNamed("new.gif", BytesOf("GIF89a"));
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{TESSALY_BINARY, bad}, {TESSALY_BINARY}}) {
        SCOPED_TRACE(arguments.size() == 1 ? "the usage" : "a file that cannot be shown");
        Started viewer;
        ASSERT_TRUE(viewer.Start(x, {"TESSALY_DISPLAY=sdl", "LC_ALL=C"}, arguments, "/dev/null", "",
                                 terminal.slave));
        EXPECT_EQ(viewer.Ended(20s), arguments.size() == 1 ? 0 : 255)
            << "the program waited (for a box no one asked for?)";
        std::string ids;
        RunOnServer(x, "xdotool search --name '^tessaly$' 2>/dev/null", &ids);
        EXPECT_EQ(ids, "");
    }
}

} // namespace
