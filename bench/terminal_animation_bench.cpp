// The FLI sample (samples/bounce.fli, 320 x 200, 40 frames) in a terminal of
// 200 x 60 cells, drawn in true-colour symbols.
//
// AnimationFrames/changed: each frame drawn in-process as the terminal
//   display draws it (only the cells that changed since the last frame);
//   AnimationFrames/whole: each frame worked out and sent whole, the
//   baseline of the same run. Counters: bytes a frame, and at the file's
//   own rate (70 / speed frames a second) bytes a second and the share of a
//   core the drawing takes (processor time of the process); the last row
//   gives changed over whole.
// AnimationInPane: the real viewer playing the sample in a tmux pane of
//   200 x 60 for 10 s: its share of a core (user + system time from
//   /proc/PID/stat, over wall time), tmux's share, and the bytes a second it
//   writes to the terminal (/proc/PID/io), against the goal of 15 % and
//   100 KB/s; `exact` is 1 when the pane, captured with the viewer stopped,
//   equals cell for cell a full redraw of one of the file's frames (decoded
//   by ffmpeg, which widens the 6-bit palette as the card does);
//   `differing_cells` is the fewest cells found different.
//
// The frames are decoded once before timing; buffers are reused, so after
// the first frame no figure includes the first touch of fresh memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/terminal_draw.h"
#include "tests/support/test_files.h"
#include "tests/support/visible_screen.h"

namespace {

constexpr int Columns = 200, Rows = 60;
const TerminalGeometry Terminal{Columns, Rows, DefaultCellWidth, DefaultCellHeight};

struct Animation {
    int width = 0, height = 0;
    double framesPerSecond = 0;
    std::vector<std::vector<uint32_t>> frames; // 0xAARRGGBB
};

const std::string SamplePath = std::string(TESSALY_SOURCE_DIR) + "/samples/bounce.fli";

// The sample's frames as ffmpeg decodes them; empty when it cannot.
const Animation &Sample() {
    static const Animation animation = [] {
        Animation a;
        std::vector<uint8_t> file = ReadFileBytes(SamplePath);
        if (file.size() < 128) return a;
        a.width = file[8] | file[9] << 8;
        a.height = file[10] | file[11] << 8;
        const int jiffies = file[16] | file[17] << 8;
        a.framesPerSecond = 70.0 / (jiffies > 0 ? jiffies : 1);
        std::string raw;
        // BGRA bytes are 0xAARRGGBB words on a little-endian machine.
        if (RunCommand("ffmpeg -v error -i '" + SamplePath + "' -f rawvideo -pix_fmt bgra -",
                       &raw) != 0)
            return a;
        const size_t frameBytes = size_t(a.width) * a.height * 4;
        for (size_t at = 0; frameBytes > 0 && at + frameBytes <= raw.size(); at += frameBytes) {
            a.frames.emplace_back(size_t(a.width) * a.height);
            memcpy(a.frames.back().data(), raw.data() + at, frameBytes);
        }
        return a;
    }();
    return animation;
}

bool Ready(benchmark::State &state) {
    if (!HaveTool("ffmpeg")) {
        state.SkipWithError("ffmpeg is not installed: the sample's frames cannot be decoded");
        return false;
    }
    if (Sample().frames.empty()) {
        state.SkipWithError("the sample could not be decoded");
        return false;
    }
    // True colour, as the viewer finds it in tmux.
    setenv("TERM", "xterm-256color", 1);
    return true;
}

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double changedBytes = 0, changedSeconds = 0; // a frame, from the changed row

void AnimationFrames(benchmark::State &state) {
    if (!Ready(state)) return;
    const bool whole = state.range(0) == 1;
    const Animation &a = Sample();
    std::string out;
    out.reserve(size_t{1} << 20);
    TerminalDrawRelease();
    TerminalDrawFrame(a.frames[0].data(), a.width, a.height, Terminal, TerminalSymbols, true, &out);
    size_t next = 1, bytes = 0;
    // Processor time of the whole process (chafa may work in threads): on a
    // shared machine wall time would count the other programs' turns.
    const double start = ProcessSeconds();
    for (auto _ : state) {
        const std::vector<uint32_t> &frame = a.frames[next++ % a.frames.size()];
        out.clear();
        if (whole) TerminalForgetCells(); // every cell worked out again
        TerminalDrawFrame(frame.data(), a.width, a.height, Terminal, TerminalSymbols, whole, &out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = ProcessSeconds() - start;
    const double frames = std::max<double>(1, static_cast<double>(state.iterations()));
    const double perFrame = bytes / frames, secondsPerFrame = seconds / frames;
    state.counters["bytes_per_frame"] = perFrame;
    state.counters["KB_per_s_at_rate"] = perFrame * a.framesPerSecond / 1000;
    state.counters["core_pct_at_rate"] = secondsPerFrame * a.framesPerSecond * 100;
    if (!whole) {
        changedBytes = perFrame;
        changedSeconds = secondsPerFrame;
    } else if (changedBytes > 0) {
        state.counters["changed_over_whole_bytes"] = changedBytes / perFrame;
        state.counters["changed_over_whole_time"] = changedSeconds / secondsPerFrame;
    }
    TerminalDrawRelease();
}
BENCHMARK(AnimationFrames)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- The real viewer in a tmux pane -------------------------------------------

struct ProcessFigures {
    double cpuSeconds = 0;
    long long written = 0;
};

ProcessFigures Read(pid_t pid) {
    ProcessFigures f;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        // Fields after the name: state is the 3rd; utime and stime the 14th and 15th.
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < text.size()) {
            size_t space = text.find(' ', at);
            if (space == std::string::npos) space = text.size();
            fields.push_back(text.substr(at, space - at));
            at = space + 1;
        }
        if (fields.size() > 12)
            f.cpuSeconds = (atof(fields[11].c_str()) + atof(fields[12].c_str())) /
                           static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") f.written = value;
    return f;
}

// The child of `parent` whose name is `name`; -1 when there is none.
pid_t ChildNamed(pid_t parent, const std::string &name) {
    DIR *proc = opendir("/proc");
    if (!proc) return -1;
    pid_t found = -1;
    while (dirent *entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, comm, state, ppid;
        if (!(stat >> pid >> comm >> state >> ppid)) continue;
        if (atoi(ppid.c_str()) == parent && comm == "(" + name + ")") found = atoi(pid.c_str());
    }
    closedir(proc);
    return found;
}

void AnimationInPane(benchmark::State &state) {
    if (!Ready(state)) return;
    if (!HaveTool("tmux")) {
        state.SkipWithError("tmux is not installed");
        return;
    }
    const Animation &a = Sample();
    // Full redraws of every frame, as the screens the pane may show.
    std::vector<VisibleScreen> redraws;
    for (const std::vector<uint32_t> &frame : a.frames) {
        TerminalDrawRelease();
        std::string out;
        TerminalDrawFrame(frame.data(), a.width, a.height, Terminal, TerminalSymbols, true, &out);
        redraws.emplace_back(Columns, Rows);
        redraws.back().Apply(out);
    }
    TerminalDrawRelease();

    const std::string socket = "tessaly-bench-" + std::to_string(getpid());
    const std::string tmux = "env -u TMUX tmux -L " + socket + " ";
    const std::string config = TempPath("tmux.conf");
    WriteFileBytes(config, BytesOf("set-option -g status off\n"));
    const std::string command = "env TERM=xterm-256color TESSALY_DISPLAY=terminal "
                                "TESSALY_TERMINAL_MODE=symbols " +
                                std::string(TESSALY_BINARY) + " " + SamplePath + "; sleep 600";
    for (auto _ : state) {
        if (RunCommand(tmux + "-f " + config + " new-session -d -s pane -x " +
                       std::to_string(Columns) + " -y " + std::to_string(Rows) + " '" + command +
                       "'") != 0) {
            state.SkipWithError("tmux did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2)); // start-up and the first frame
        std::string panePid, serverPid;
        RunCommand(tmux + "display-message -p -t pane '#{pane_pid}'", &panePid);
        RunCommand(tmux + "display-message -p -t pane '#{pid}'", &serverPid);
        const pid_t viewer = ChildNamed(atoi(panePid.c_str()), "tessaly");
        const pid_t server = atoi(serverPid.c_str());
        if (viewer <= 0) {
            state.SkipWithError("the viewer is not running in the pane");
            RunCommand(tmux + "kill-server");
            break;
        }
        const ProcessFigures before = Read(viewer), serverBefore = Read(server);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const ProcessFigures after = Read(viewer), serverAfter = Read(server);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // The screen with the viewer stopped between frames: a few tries, in
        // case one stops it in the middle of a frame.
        int exact = 0, tries = 0, fewest = Columns * Rows;
        while (!exact && tries < 5) {
            ++tries;
            kill(viewer, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string capture;
            RunCommand(tmux + "capture-pane -p -e -N -t pane", &capture);
            VisibleScreen shown(Columns, Rows);
            shown.Apply(capture);
            for (const VisibleScreen &redraw : redraws) {
                const int differing = DifferingCells(shown, redraw);
                if (differing == 0) exact = 1;
                if (differing >= 0) fewest = std::min(fewest, differing);
            }
            kill(viewer, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(137 * tries));
        }
        RunCommand(tmux + "kill-server");

        state.counters["core_pct"] = (after.cpuSeconds - before.cpuSeconds) / seconds * 100;
        state.counters["tmux_core_pct"] =
            (serverAfter.cpuSeconds - serverBefore.cpuSeconds) / seconds * 100;
        state.counters["KB_per_s"] = double(after.written - before.written) / seconds / 1000;
        state.counters["goal_core_pct"] = 15;
        state.counters["goal_KB_per_s"] = 100;
        state.counters["exact"] = exact;
        state.counters["exact_tries"] = tries;
        state.counters["differing_cells"] = fewest;
    }
}
BENCHMARK(AnimationInPane)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
