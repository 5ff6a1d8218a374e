// user_wait [-r ROUNDS] [-B BEFORE_BINARY] [FILE...]
//
// What a user waits for: from starting the program to the picture on the
// screen. Two tables, every program a fresh process, each round running
// every program once on every file in an order that rotates from round to
// round, so that a busy spell of the shared machine falls on all alike;
// medians of the rounds.
//
// 1. In a window: our viewer (the `sdl` display), feh and ImageMagick's
//    display, each on an X server of its own (Xvfb, 1920 x 1080, no window
//    manager). The time runs from the start of the process until its
//    window, the largest one on the screen, shows what it shows once it has
//    settled: seven rows and seven columns across the window, an eighth of
//    it apart, read from the screen every 2 ms, equal those of a first,
//    untimed run that was left to settle for two seconds. A program that shows no window of a
//    file (feh reads no PCX, Utah RLE or SGI; an animation never settles)
//    gets "-".
// 2. The whole run with the scripted display (decode, first frame, Escape at
//    once) against djpeg's decode of the same file to /dev/null: wall time,
//    then the processor time of the same runs (what is left of the wall
//    time is waiting, ours mostly for the card's vertical retrace).
//
// Files: by default every sample and the 4000 x 3000 JPEG of
// bench/make-pictures.sh. -B times a second build of the viewer (its
// tessaly binary) in the same rounds, for a before-and-after table.
//
// The peers come from Debian: apt-get install feh imagemagick
// libjpeg-turbo-progs xvfb. A missing one is left out with a note. Fresh
// processes: every figure includes loading the libraries and the first
// touch of all memory.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/peers.h"
#include "tests/support/test_files.h"
#include "tests/support/x_server.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ScreenWidth = 1920, ScreenHeight = 1080;
constexpr auto PollInterval = std::chrono::milliseconds(2);
constexpr auto SettleTime = std::chrono::seconds(2);
constexpr auto GiveUpAfter = std::chrono::seconds(30);

struct Program {
    std::string name;
    std::vector<std::string> argv;        // the file is appended
    std::vector<std::string> environment; // NAME=VALUE set for it only
};

// What the screen shows of a program: its window's place and size, and
// seven rows and seven columns across the window, an eighth of it apart (a
// small picture in a corner of a large window crosses some of them).
struct Look {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<unsigned long> lines;
    bool operator==(const Look &) const = default;
};
constexpr int LinesEachWay = 7;

// A program started with its output thrown away; ended (SIGTERM, then
// SIGKILL) when this goes.
struct Started {
    pid_t pid = -1;
    ~Started() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    bool Ended() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
        return pid <= 0;
    }
};

bool Start(const Program &p, const std::string &file, const std::string &display,
           Started *started) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // The program's own settings are the bench's to give, and no
        // setting chooses another display.
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("TESSALY_", 0) == 0 || entry.rfind("SDL_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    env.insert(env.end(), p.environment.begin(), p.environment.end());
    std::vector<std::string> args = p.argv;
    args.push_back(file);
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int result =
        posix_spawnp(&started->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) started->pid = -1;
    return result == 0;
}

// Ignores what a window that vanished between two requests makes X report.
int IgnoreXError(Display *, XErrorEvent *) {
    return 0;
}

// The look of the largest window shown on the screen; false when none is
// shown.
bool LookAtScreen(Display *x, Look *look) {
    Window root = DefaultRootWindow(x), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable ||
            a.c_class != InputOutput)
            continue;
        if (!found || a.width * a.height > look->width * look->height) {
            *look = Look{a.x, a.y, a.width, a.height, {}};
            found = true;
        }
    }
    if (children) XFree(children);
    if (!found) return false;
    // Clipped to the screen: a window may reach beyond it.
    const int left = std::max(look->x, 0), top = std::max(look->y, 0);
    const int right = std::min(look->x + look->width, ScreenWidth);
    const int bottom = std::min(look->y + look->height, ScreenHeight);
    if (right <= left || bottom <= top) return false;
    auto read = [&](int x0, int y0, int w, int h) {
        XImage *image = XGetImage(x, root, x0, y0, w, h, AllPlanes, ZPixmap);
        if (!image) return false;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                look->lines.push_back(XGetPixel(image, i, j) & 0xFFFFFF);
        XDestroyImage(image);
        return true;
    };
    for (int k = 1; k <= LinesEachWay; ++k) {
        const int row = top + (bottom - top) * k / (LinesEachWay + 1);
        const int column = left + (right - left) * k / (LinesEachWay + 1);
        if (!read(left, row, right - left, 1) || !read(column, top, 1, bottom - top)) return false;
    }
    return true;
}

// The settled look of a program on a file: what its window shows once it
// has stayed the same for SettleTime. False when no window settles.
bool Settle(Display *x, const std::string &display, const Program &p, const std::string &file,
            Look *settled) {
    Started started;
    if (!Start(p, file, display, &started)) return false;
    const auto end = Clock::now() + GiveUpAfter;
    Look last;
    bool have = false;
    auto since = Clock::now();
    while (Clock::now() < end && !started.Ended()) {
        Look now;
        if (LookAtScreen(x, &now)) {
            if (!have || !(now == last)) {
                last = now;
                since = Clock::now();
                have = true;
            } else if (Clock::now() - since >= SettleTime) {
                *settled = last;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Microseconds from the program's start until the screen shows the settled
// look; -1 when it never does.
long TimeToLook(Display *x, const std::string &display, const Program &p, const std::string &file,
                const Look &settled) {
    Started started;
    const auto start = Clock::now();
    if (!Start(p, file, display, &started)) return -1;
    while (Clock::now() - start < GiveUpAfter && !started.Ended()) {
        Look now;
        if (LookAtScreen(x, &now) && now == settled)
            return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                .count();
        std::this_thread::sleep_for(PollInterval);
    }
    return -1;
}

// Microseconds of a whole run to its end, and of processor time it used
// (user and system); false when it fails.
bool TimeWholeRun(const Program &p, const std::string &file, long *wallUs, long *processorUs) {
    Started started;
    const auto start = Clock::now();
    if (!Start(p, file, "", &started)) return false;
    int status = 0;
    rusage usage{};
    wait4(started.pid, &status, 0, &usage);
    started.pid = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    *wallUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    *processorUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000L +
                   usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return true;
}

double MedianMs(std::vector<long> us) {
    if (us.empty()) return -1;
    std::sort(us.begin(), us.end());
    const size_t n = us.size();
    return (n % 2 ? us[n / 2] : (us[n / 2 - 1] + us[n / 2]) / 2.0) / 1000.0;
}

std::string Cell(double ms) {
    char text[32];
    if (ms < 0) return "-";
    snprintf(text, sizeof text, "%.0f", ms);
    return text;
}

std::string Ratio(double ours, double peer) {
    char text[32];
    if (ours < 0 || peer <= 0) return "-";
    snprintf(text, sizeof text, "%.2f", ours / peer);
    return text;
}

std::string BaseName(const std::string &path) {
    return path.substr(path.find_last_of('/') + 1);
}

std::vector<std::string> DefaultFiles() {
    std::vector<std::string> files;
    const std::string samples = TESSALY_SOURCE_DIR "/samples";
    if (DIR *d = opendir(samples.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(samples + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    const std::string large = BenchPicture("large.jpg");
    if (!large.empty()) files.push_back(large);
    return files;
}

// Figures in microseconds of each program (first index) on each file.
using Figures = std::map<std::pair<size_t, size_t>, std::vector<long>>;

// Runs every program on every file, rounds in rotating order. measure times
// one run into the figures; a program whose first (untimed) run, prepare,
// fails on a file has none there.
template <typename Prepare, typename Measure>
void Rounds(size_t programs, size_t files, int rounds, Prepare prepare, Measure measure) {
    std::map<std::pair<size_t, size_t>, bool> usable;
    for (size_t f = 0; f < files; ++f)
        for (size_t i = 0; i < programs; ++i)
            usable[{i, f}] = prepare(i, f);
    for (int r = 0; r < rounds; ++r)
        for (size_t f = 0; f < files; ++f)
            for (size_t k = 0; k < programs; ++k) {
                const size_t i = (k + r) % programs;
                if (usable[{i, f}]) measure(i, f);
            }
}

// The medians, each program's against the first's: "-" where fewer than
// half the rounds gave a figure.
void Table(const std::vector<Program> &programs, const std::vector<std::string> &files, int rounds,
           Figures &figures) {
    const size_t n = programs.size();
    printf("%-22s", "# file");
    for (const Program &p : programs)
        printf(" %9s", p.name.c_str());
    for (size_t i = 1; i < n; ++i)
        printf(" %12s", ("/" + programs[i].name).c_str());
    printf("\n");
    for (size_t f = 0; f < files.size(); ++f) {
        std::vector<double> ms(n);
        for (size_t i = 0; i < n; ++i)
            ms[i] = figures[{i, f}].size() * 2 > size_t(rounds) ? MedianMs(figures[{i, f}]) : -1;
        printf("%-22s", BaseName(files[f]).c_str());
        for (size_t i = 0; i < n; ++i)
            printf(" %9s", Cell(ms[i]).c_str());
        for (size_t i = 1; i < n; ++i)
            printf(" %12s", Ratio(ms[0], ms[i]).c_str());
        printf("\n");
        fflush(stdout);
    }
}

std::string LoadAverage() {
    std::vector<uint8_t> text = ReadFileBytes("/proc/loadavg");
    std::string line(text.begin(), text.end());
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = line.find(' ', end + (field > 0));
    return line.substr(0, end);
}

bool Installed(const std::string &tool, const char *package) {
    if (HaveTool(tool)) return true;
    printf("# %s is missing (apt-get install %s): left out\n", tool.c_str(), package);
    return false;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 5;
    std::string before;
    int option;
    while ((option = getopt(argc, argv, "r:B:")) != -1) {
        if (option == 'r')
            rounds = std::max(1, atoi(optarg));
        else if (option == 'B')
            before = optarg;
        else {
            fprintf(stderr, "usage: user_wait [-r ROUNDS] [-B BEFORE_BINARY] [FILE...]\n");
            return 2;
        }
    }
    std::vector<std::string> files(argv + optind, argv + argc);
    if (files.empty()) files = DefaultFiles();
    signal(SIGPIPE, SIG_IGN);

    printf("# %d cores, load average at the start %s\n", int(sysconf(_SC_NPROCESSORS_ONLN)),
           LoadAverage().c_str());
    printf("# medians of %d rounds in ms; /PEER = ours / PEER (at most 1: ours no slower)\n",
           rounds);

    // 1. In a window.
    std::vector<Program> window = {{"tessaly", {TESSALY_BINARY}, {"TESSALY_DISPLAY=sdl"}}};
    if (!before.empty()) window.push_back({"before", {before}, {"TESSALY_DISPLAY=sdl"}});
    if (Installed("feh", "feh")) window.push_back({"feh", {"feh"}, {}});
    if (Installed("display", "imagemagick"))
        window.push_back({"display", {ImageMagick("display")}, {}});
    if (!Installed("Xvfb", "xvfb")) return 1;
    XServer server;
    if (!StartXServer(&server,
                      std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24")) {
        fprintf(stderr, "user_wait: Xvfb did not start\n");
        return 1;
    }
    Display *x = XOpenDisplay(server.display.c_str());
    if (!x) return 1;
    XSetErrorHandler(IgnoreXError);
    std::map<std::pair<size_t, size_t>, Look> settled;
    printf("# in a window (Xvfb %dx%d, no window manager): start to the settled picture shown\n",
           ScreenWidth, ScreenHeight);
    Figures shown;
    Rounds(
        window.size(), files.size(), rounds,
        [&](size_t i, size_t f) {
            return Settle(x, server.display, window[i], files[f], &settled[{i, f}]);
        },
        [&](size_t i, size_t f) {
            const long us = TimeToLook(x, server.display, window[i], files[f], settled[{i, f}]);
            if (us >= 0) shown[{i, f}].push_back(us);
        });
    Table(window, files, rounds, shown);
    XCloseDisplay(x);

    // 2. The scripted display's whole run against djpeg's decode.
    std::vector<std::string> jpegs;
    for (const std::string &f : files)
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".jpg") == 0) jpegs.push_back(f);
    std::vector<Program> scripted = {
        {"tessaly", {TESSALY_BINARY}, {"TESSALY_DISPLAY=none", "TESSALY_KEYS=esc"}}};
    if (!before.empty())
        scripted.push_back({"before", {before}, {"TESSALY_DISPLAY=none", "TESSALY_KEYS=esc"}});
    if (Installed("djpeg", "libjpeg-turbo-progs") && !jpegs.empty()) {
        scripted.push_back({"djpeg", {"djpeg", "-pnm", "-outfile", "/dev/null"}, {}});
        const int scriptedRounds = std::max(rounds, 11);
        Figures wall, processor;
        Rounds(
            scripted.size(), jpegs.size(), scriptedRounds,
            [&](size_t i, size_t f) {
                long w, p;
                return TimeWholeRun(scripted[i], jpegs[f], &w, &p);
            },
            [&](size_t i, size_t f) {
                long w, p;
                if (!TimeWholeRun(scripted[i], jpegs[f], &w, &p)) return;
                wall[{i, f}].push_back(w);
                processor[{i, f}].push_back(p);
            });
        printf("# whole run, scripted display (decode, first frame, Escape) against djpeg\n");
        Table(scripted, jpegs, scriptedRounds, wall);
        // The wall time less the processor time is mostly waiting: for us,
        // the two waits for the card's vertical retrace that the screen's
        // clears make (before the first frame, and at Escape).
        printf("# the same runs, processor time (user and system)\n");
        Table(scripted, jpegs, scriptedRounds, processor);
    }
    printf("# load average at the end %s\n", LoadAverage().c_str());
    return 0;
}
