// How much of a core FLI playback takes between frames: a file asking for
// two frames a second (speed 35/70 s) is played for three seconds, and the
// CPU time used in that span is set against the wall time. The player's own
// decoding of these small frames costs well under a millisecond; with
// moving:1 the displays draw every frame anew, with moving:0 the frames
// change nothing, so the figure is the waiting alone. Rows: the player in this process with the
// `none` display (CPU of the process, over PlayFLI alone), and the real viewer with the `sdl`
// display under Xvfb and with the `terminal` display in a pseudo-terminal (CPU of the viewer's
// process between its first and fourth second, so start-up is not counted). TESSALY_BENCH_VIEWER
// names another build of the viewer for the last two rows (e.g. an older one, to compare). No
// figure includes first touch of fresh memory in a way that matters: the span measured starts after
// the first frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "anim/fli.h"
#include "screen/catalogue.h"
#include "screen/modes.h"
#include "tests/support/fli_fixtures.h"
#include "tests/support/test_files.h"
#include "tests/support/x_server.h"

extern char **environ;

namespace {

constexpr uint16_t TwoFramesASecond = 35; // ticks of 1/70 s

// Ten frames of a bar, moving from frame to frame or standing still (then
// nothing is drawn again, and only the waiting is left), looping.
std::string SlowFile(bool moving) {
    std::vector<FliPicture> pictures;
    for (int f = 0; f < 10; ++f) {
        FliPicture p(FliPixels, 0);
        const int left = moving ? f * 30 : 0;
        for (int y = 0; y < FliHeight; ++y)
            for (int x = left; x < left + 20; ++x)
                p[y * FliWidth + x] = 1;
        pictures.push_back(p);
    }
    FliBytes palette(768, 0);
    palette[3] = 63;
    std::string path = "/tmp/tessaly-idle-" + std::to_string(getpid()) + ".fli";
    WriteFileBytes(path, FliAnimation(palette, pictures, TwoFramesASecond));
    return path;
}

double Seconds(const timeval &t) {
    return t.tv_sec + t.tv_usec / 1e6;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// User and system time of another process so far, from /proc.
double ChildCpuSeconds(pid_t pid) {
    FILE *stat = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return -1;
    char text[4096];
    size_t n = fread(text, 1, sizeof text - 1, stat);
    fclose(stat);
    text[n] = '\0';
    // Fields after the name in parentheses; utime and stime are 14 and 15.
    const char *p = strrchr(text, ')');
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

std::string Viewer() {
    const char *other = getenv("TESSALY_BENCH_VIEWER");
    return other && *other ? other : TESSALY_BINARY;
}

// The CPU share of a running viewer from its first to its fourth second;
// drain, when not null, is read and thrown away meanwhile (a terminal's
// output). Ends the viewer with SIGTERM, which it takes as Escape.
double ShareOfRunningViewer(pid_t viewer, int drain) {
    auto pause = [&](double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char buffer[65536];
        while (std::chrono::steady_clock::now() < end) {
            if (drain < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd p{drain, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && read(drain, buffer, sizeof buffer) <= 0) break;
        }
    };
    pause(1);
    double cpuStart = ChildCpuSeconds(viewer);
    auto wallStart = std::chrono::steady_clock::now();
    pause(3);
    double cpu = ChildCpuSeconds(viewer) - cpuStart;
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    kill(viewer, SIGTERM);
    pause(0.3);
    waitpid(viewer, nullptr, 0);
    return cpuStart < 0 ? -1 : cpu / wall;
}

void BM_IdleNoneDisplayInProcess(benchmark::State &state) {
    setenv("TESSALY_DISPLAY", "none", 1);
    setenv("TESSALY_KEYS", "wait:3000,esc", 1);
    CurrentMode = 5;
    ScreenHeight = 200;
    std::vector<uint8_t> window(65536, 0);
    std::string path = SlowFile(state.range(0) != 0);
    for (auto _ : state) {
        double cpuStart = ProcessCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        PlayFLI(path.c_str(), window.data(), 1);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_share_of_a_core"] = (ProcessCpuSeconds() - cpuStart) / wall;
    }
    unlink(path.c_str());
}
BENCHMARK(BM_IdleNoneDisplayInProcess)
    ->ArgName("moving")
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_IdleSdlDisplayUnderXvfb(benchmark::State &state) {
    if (!HaveXServerTools()) {
        state.SkipWithError("Xvfb or xdotool is not installed");
        return;
    }
    XServer x;
    if (!StartXServer(&x, "1600x1200x24")) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    std::string path = SlowFile(state.range(0) != 0);
    std::string viewer = Viewer();
    std::vector<std::string> environment = {"DISPLAY=" + x.display, "TESSALY_DISPLAY=sdl",
                                            "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin"};
    std::vector<char *> envp;
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto _ : state) {
        const char *argv[] = {viewer.c_str(), path.c_str(), nullptr};
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawn(&pid, viewer.c_str(), &actions, nullptr,
                                  const_cast<char **>(argv), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("the viewer did not start");
            break;
        }
        state.counters["cpu_share_of_a_core"] = ShareOfRunningViewer(pid, -1);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_IdleSdlDisplayUnderXvfb)
    ->ArgName("moving")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_IdleTerminalDisplayInAPty(benchmark::State &state) {
    std::string path = SlowFile(state.range(0) != 0);
    std::string viewer = Viewer();
    for (auto _ : state) {
        winsize size{};
        size.ws_col = 160;
        size.ws_row = 50;
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            setenv("TESSALY_DISPLAY", "terminal", 1);
            setenv("TESSALY_TERMINAL_MODE", "symbols", 1);
            setenv("TERM", "xterm-256color", 1);
            unsetenv("COLORTERM");
            execl(viewer.c_str(), viewer.c_str(), path.c_str(), nullptr);
            _exit(127);
        }
        if (pid < 0) {
            state.SkipWithError("no pseudo-terminal");
            break;
        }
        state.counters["cpu_share_of_a_core"] = ShareOfRunningViewer(pid, master);
        close(master);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_IdleTerminalDisplayInAPty)
    ->ArgName("moving")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
