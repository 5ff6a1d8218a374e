// What the benchmarks share: the benchmark pictures (written once by
// bench/make-pictures.sh), timing of other programs run as processes, and
// Pillow's own timing of a decode inside its Python process.
//
// Pictures go to $TESSALY_BENCH_PICTURES, or /tmp/tessaly-bench-pictures;
// the script keeps files already there, so later runs start at once.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <sys/stat.h>

#include "tests/support/test_files.h"

inline const std::string &PicturesDir() {
    static const std::string dir = [] {
        const char *given = getenv("TESSALY_BENCH_PICTURES");
        std::string path = given && *given ? given : "/tmp/tessaly-bench-pictures";
        const std::string command =
            "sh '" TESSALY_SOURCE_DIR "/bench/make-pictures.sh' '" + path + "' >&2";
        if (RunCommand(command) != 0) {
            fprintf(stderr, "bench: the pictures could not be made in %s\n", path.c_str());
            return std::string();
        }
        return path;
    }();
    return dir;
}

// Path of a benchmark picture such as "large.gif"; "" when it is missing.
inline std::string BenchPicture(const std::string &name) {
    if (PicturesDir().empty()) return "";
    std::string path = PicturesDir() + "/" + name;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0 ? path : "";
}

inline long FileBytes(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// ImageMagick itself, not a wrapper that may stand before it on the PATH.
inline std::string ImageMagick(const char *tool) {
    std::string direct = std::string("/usr/bin/") + tool;
    struct stat st;
    return stat(direct.c_str(), &st) == 0 ? direct : tool;
}

inline std::string TopnmProgram() {
    return TESSALY_BUILD_DIR "/tessaly-topnm";
}

// Wall-clock seconds of a shell command; -1 when it fails.
inline double SecondsToRun(const std::string &command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}

// Times one run of command per iteration as the iteration's time.
inline void TimeProcess(benchmark::State &state, const std::string &command) {
    for (auto _ : state) {
        const double seconds = SecondsToRun(command);
        if (seconds < 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// A python3 that imports Pillow ("" when none does).
inline const std::string &PillowPython() {
    static const std::string python = [] {
        for (const char *candidate : {"python3", "/usr/bin/python3"})
            if (RunCommand(std::string(candidate) + " -c 'import PIL.Image' >/dev/null 2>&1") == 0)
                return std::string(candidate);
        return std::string();
    }();
    return python;
}

// Pillow's Image.open(file).load() timed inside Python: one load to warm up,
// then `repeats` loads; the median in seconds, or -1 on failure. Pillow is
// handed an open file rather than the name: given a name it maps the pixel
// data of uncompressed files into memory instead of reading it, and load()
// then returns before a single pixel has been read.
inline double PillowLoadSeconds(const std::string &path, int repeats) {
    if (PillowPython().empty()) return -1;
    const std::string command =
        PillowPython() +
        " -c 'import sys, time\n"
        "from PIL import Image\n"
        "path, n = sys.argv[1], int(sys.argv[2])\n"
        "def load():\n"
        "    with open(path, \"rb\") as f:\n"
        "        im = Image.open(f); im.load()\n"
        "load()\n"
        "times = []\n"
        "for _ in range(n):\n"
        "    t = time.perf_counter(); load(); times.append(time.perf_counter() - t)\n"
        "times.sort(); print(times[len(times) // 2])' '" +
        path + "' " + std::to_string(repeats) + " 2>/dev/null";
    std::string out;
    if (RunCommand(command, &out) != 0 || out.empty()) return -1;
    return atof(out.c_str());
}

inline void TimePillow(benchmark::State &state, const std::string &path) {
    if (PillowPython().empty()) {
        state.SkipWithError("Pillow is not installed");
        return;
    }
    for (auto _ : state) {
        const double seconds = PillowLoadSeconds(path, 3);
        if (seconds < 0) {
            state.SkipWithError("Pillow could not read the file");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// Where a timed load's buffers come from, for the whole process:
//   default: fresh pages of the system for every large buffer, so a picture
//     buffer is first touched inside each timed load, as in a program that
//     loads one picture (by default the allocator would raise its threshold
//     after the first free and hand later buffers back touched, for some
//     sizes and not for others);
//   TESSALY_BENCH_PAGES=reused: every buffer from the heap, which keeps what
//     is freed, so that a buffer of a size freed before comes back touched
//     (malloc leaves it as it is; calloc clears it, a pass over touched
//     memory): the figures without first touch.
inline bool ReusedPages() {
    const char *pages = getenv("TESSALY_BENCH_PAGES");
    return pages && std::string(pages) == "reused";
}

inline void UsePagePolicy() {
    static const bool set = [] {
        if (ReusedPages()) {
            mallopt(M_MMAP_MAX, 0);
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
        } else {
            mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        }
        return true;
    }();
    (void)set;
}
