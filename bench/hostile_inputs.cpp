// Peak memory and processor time of both programs on small hostile files of
// every format (tests/support/hostile_files): headers that claim huge
// pictures, JPEG scan data that stops at a marker, progressive scans
// repeated a thousand times. The files are built here, written to a
// temporary folder and opened by the converter (its output to /dev/null) and
// by the viewer with the scripted display (Escape at once). Each run is a
// child process measured by the kernel (wait4): the peak resident size
// includes the first touch of every page, and the processor time is user
// plus system. The goal is each run under 96 MB and 1 s of processor time.
//
//   hostile_inputs [DIR]   the programs in DIR (default: this build's)
//
// Prints one line per file and program, with the last line the program
// wrote on standard error (its reason or damage line, the file's name left
// out); ends with status 1 when a run misses the goal.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/hostile_files.h"

namespace {

constexpr double GoalMegabytes = 96;
constexpr double GoalSeconds = 1;
// A run past this much processor time is stopped by the kernel.
constexpr rlim_t CpuCeilingSeconds = 120;

struct RunCost {
    double megabytes = 0;
    double seconds = 0;
    int status = -1; // exit status, or 128 + the signal
    std::string lastErrorLine;
};

std::string WriteTemp(const std::string &folder, const HostileFile &file) {
    const std::string path = folder + "/" + file.name;
    FILE *out = fopen(path.c_str(), "wb");
    if (!out || fwrite(file.bytes.data(), 1, file.bytes.size(), out) != file.bytes.size()) {
        perror(path.c_str());
        exit(2);
    }
    fclose(out);
    return path;
}

// Runs program with one argument, standard input from /dev/null, standard
// output to /dev/null and standard error to errorsPath.
RunCost Run(const std::string &program, const std::string &argument, const std::string &errorsPath,
            bool viewer) {
    RunCost cost;
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        exit(2);
    }
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || errors < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(errors, 2);
        const rlimit ceiling = {CpuCeilingSeconds, CpuCeilingSeconds};
        setrlimit(RLIMIT_CPU, &ceiling);
        if (viewer) {
            setenv("TESSALY_DISPLAY", "none", 1);
            setenv("TESSALY_KEYS", "esc", 1);
        }
        execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        perror("wait4");
        exit(2);
    }
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    cost.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    cost.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (FILE *errors = fopen(errorsPath.c_str(), "r")) {
        char line[512] = {};
        while (fgets(line, sizeof line, errors))
            if (line[0] != '\n') cost.lastErrorLine = line;
        fclose(errors);
        while (!cost.lastErrorLine.empty() &&
               (cost.lastErrorLine.back() == '\n' || cost.lastErrorLine.back() == '\r'))
            cost.lastErrorLine.pop_back();
    }
    return cost;
}

} // namespace

int main(int argc, char **argv) {
    const std::string programs = argc > 1 ? argv[1] : TESSALY_BUILD_DIR;
    char folderTemplate[] = "/tmp/tessaly-hostile-XXXXXX";
    const char *folder = mkdtemp(folderTemplate);
    if (!folder) {
        perror("mkdtemp");
        return 2;
    }
    const std::string errorsPath = std::string(folder) + "/errors.txt";

    printf("%-44s %7s  %-8s %8s %7s %4s  %s\n", "file", "bytes", "program", "peak MB", "CPU s",
           "exit", "last line on standard error");
    bool allMet = true;
    for (const HostileFile &file : HostileFileSet()) {
        const std::string path = WriteTemp(folder, file);
        for (const char *name : {"tessaly-topnm", "tessaly"}) {
            const bool viewer = strcmp(name, "tessaly") == 0;
            const RunCost cost = Run(programs + "/" + name, path, errorsPath, viewer);
            const bool met = cost.megabytes < GoalMegabytes && cost.seconds < GoalSeconds;
            allMet = allMet && met;
            std::string said = cost.lastErrorLine;
            const size_t prefix = said.find(file.name);
            if (prefix != std::string::npos) said = said.substr(prefix + file.name.size());
            if (said.size() > 90) said = said.substr(0, 87) + "...";
            printf("%-44s %7zu  %-8s %8.1f %7.2f %4d%s %s\n", file.name.c_str(), file.bytes.size(),
                   viewer ? "viewer" : "convert", cost.megabytes, cost.seconds, cost.status,
                   met ? " " : "!", said.c_str());
            fflush(stdout);
        }
        unlink(path.c_str());
    }
    unlink(errorsPath.c_str());
    rmdir(folder);
    printf("%s: each run under %.0f MB and %.0f s of processor time (! marks a miss)\n",
           allMet ? "goal met" : "goal missed", GoalMegabytes, GoalSeconds);
    return allMet ? 0 : 1;
}
