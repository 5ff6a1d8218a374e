// What the viewer says, and when it waits: help and the usage screen from a
// terminal and from pipes, and the one line on standard error that says why
// a file was not shown.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/reference_decode.h"
#include "tests/support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// A shell command run with a pseudo-terminal as its standard input (and as
// its standard output, unless the command redirects it).
struct TerminalRun {
    pid_t pid = -1;
    int master = -1;
    std::string output;

    explicit TerminalRun(const std::string &command) {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~TerminalRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    // Reads what the program writes for up to `ms` milliseconds; the exit
    // status once it has ended within that time, else -1.
    int WaitForEnd(int ms) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buffer[4096];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) output.append(buffer, static_cast<size_t>(n));
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
        }
        return -1;
    }

    void Type(const char *keys) { ASSERT_GT(write(master, keys, strlen(keys)), 0); }
};

const std::string Viewer = "TESSALY_DISPLAY=none " TESSALY_BINARY;

TEST(Help, EndsAtOnceWhenStandardOutputIsNoTerminal) {
    for (const char *command : {" --help | cat", " -h | cat", " | cat", " '?' | cat"}) {
        SCOPED_TRACE(command);
        TerminalRun run(Viewer + command);
        ASSERT_EQ(run.WaitForEnd(5000), 0) << "still waiting after 5 s";
        EXPECT_NE(run.output.find("Syntax: Tessaly filename [maxresolution]"), std::string::npos);
        EXPECT_EQ(run.output.find("Press enter to continue."), std::string::npos);
    }
}

TEST(Help, AskedForEndsAtOnceAlsoOnATerminal) {
    TerminalRun run(Viewer + " --help");
    ASSERT_EQ(run.WaitForEnd(5000), 0) << "still waiting after 5 s";
    EXPECT_NE(run.output.find("Syntax: Tessaly filename [maxresolution]"), std::string::npos);
}

TEST(Help, UsageScreenOnATerminalWaitsForAKey) {
    for (const char *argument : {"", " '?'"}) {
        SCOPED_TRACE(argument);
        TerminalRun run(Viewer + argument);
        EXPECT_EQ(run.WaitForEnd(500), -1) << "ended without a key";
        EXPECT_NE(run.output.find("Press enter to continue."), std::string::npos);
        run.Type("\r");
        EXPECT_EQ(run.WaitForEnd(5000), 0);
    }
}

// ---- why a file was not shown -------------------------------------------

struct Streams {
    int status;
    std::string output; // standard output
    std::string errors; // standard error
};

Streams RunApart(const std::string &file, const std::string &environment = "") {
    const std::string errorsPath = TempPath("viewer-errors.txt");
    Streams run;
    run.status = RunCommand("env " + environment + " " + Viewer + " " + Quoted(file) + " 2>" +
                                Quoted(errorsPath) + " </dev/null",
                            &run.output);
    const std::vector<uint8_t> errors = ReadFileBytes(errorsPath);
    run.errors.assign(errors.begin(), errors.end());
    return run;
}

TEST(Reasons, OneLineOnStandardErrorNamingTheFileAndWhy) {
    const std::string directory = TempPath("a-directory");
    mkdir(directory.c_str(), 0755);
    struct Case {
        std::string file;
        std::string output; // standard output, unchanged
        std::string why;
    } cases[] = {
        {"/nonexistent/x.bmp", "", "no such file"},
        {directory, "", "a directory"},
        {TempFileOf(BytesOf("hello, world"), "hello.txt"), "",
         "not a picture format Tessaly reads"},
        {TempFileOf(BytesOf(std::string("GIF89a\x01\x00\x01\x00", 10)), "new.gif"),
         "This is not a GIF file.\n", "a kind of picture Tessaly does not read: GIF89a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Streams run = RunApart(c.file);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, "tessaly: " + c.file + ": " + c.why + "\n");
    }
}

TEST(Reasons, ADamagedFileIsSaidDamagedWithTheLoadersText) {
    const std::string bmp = TempFileOf(BytesOf(std::string("BM\0\0\0\0", 6)), "short.bmp");
    Streams run = RunApart(bmp);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, "");
    const std::string start = "tessaly: " + bmp + ": damaged: ";
    EXPECT_EQ(run.errors.compare(0, start.size(), start), 0) << run.errors;
    EXPECT_GT(run.errors.size(), start.size() + 1); // the loader's own words
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1);
}

TEST(Reasons, ControlCharactersOfTheNameAreEscaped) {
    // A name that would set the terminal's title.
    const std::string file = TempFileOf(BytesOf("hello"), "title\x1b]0;owned\x07.txt");
    Streams run = RunApart(file);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.errors.find('\x07'), std::string::npos);
    EXPECT_NE(run.errors.find("title\\x1b]0;owned\\x07.txt: not a picture format"),
              std::string::npos)
        << run.errors;
}

TEST(Reasons, AJpegThatFailsOnACardWithoutTrueColourKeepsTheRoadsMessages) {
    const std::string jpeg = TempFileOf(
        BytesOf(std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00garbage", 18)), "broken.jpg");
    Streams run = RunApart(jpeg, "TESSALY_ADAPTER=svga-256");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, "Decoding JPG file. This might take a while.\n"
                          "Converting from 24bit to 8bit for your display.\n"
                          "This takes even longer time!!\n"
                          "Unable to malloc in WriteGIF()");
    EXPECT_EQ(run.errors.rfind("tessaly: " + jpeg + ": damaged", 0), 0u) << run.errors;
    // With true colour the road has no reduction, so no such messages.
    run = RunApart(jpeg);
    EXPECT_EQ(run.output, "Decoding JPG file. This might take a while.\n");
    EXPECT_EQ(run.errors.rfind("tessaly: " + jpeg + ": damaged", 0), 0u) << run.errors;
}

TEST(Reasons, NothingOnStandardErrorWhenTheFileIsShown) {
    for (const char *sample : {"mosaic.gif", "bounce.fli"}) {
        SCOPED_TRACE(sample);
        Streams run = RunApart(TESSALY_SOURCE_DIR "/samples/" + std::string(sample));
        EXPECT_EQ(run.errors, "");
    }
}

} // namespace
