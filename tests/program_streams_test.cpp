// What the viewer says, and when it waits: help and the usage screen from a
// terminal and from pipes, and the one line on standard error that says why
// a file was not shown.
#include <algorithm>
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

// Text of a file name that the loaders print on standard output (the
// run-length loader's message starts with the name) is escaped as well.
TEST(Reasons, ControlCharactersOfTheNameAreEscapedOnStandardOutput) {
    // A Utah RLE header whose picture is 0 pixels wide.
    const std::vector<uint8_t> rle = {0x52, 0xCC, 0, 0, 0, 0, 0, 0, 1, 0, 2, 1, 8, 0, 0, 0, 0, 0};
    Streams run = RunApart(TempFileOf(rle, "red\x1b[31m\\.rle"));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("red\\x1b[31m\\\\.rle:  Bogus size in RLE header.\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.errors.find("red\\x1b[31m\\\\.rle: damaged: Bogus size"), std::string::npos)
        << run.errors;
}

// Every file cut short has its reason line, animations too: an FLI file cut
// inside its header plays nothing, one cut later plays up to where it ends.
TEST(Reasons, ADamagedAnimationSaysWhereItEnds) {
    const std::vector<uint8_t> bounce = ReadFileBytes(TESSALY_SOURCE_DIR "/samples/bounce.fli");
    ASSERT_GT(bounce.size(), 5000u);
    struct Case {
        size_t length;
        std::string why;
    } cases[] = {
        {6, "file shorter than the header"},
        {13, "file shorter than the header"},
        {20, "file shorter than the header"},
        {5000, "file ends in frame "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string file = TempFileOf(
            std::vector<uint8_t>(bounce.begin(), bounce.begin() + static_cast<long>(c.length)),
            "cut.fli");
        // Keys only after the file has ended playback.
        Streams run = RunApart(file, "TESSALY_KEYS=wait:60000");
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output, "");
        const std::string start = "tessaly: " + file + ": damaged: " + c.why;
        EXPECT_EQ(run.errors.rfind(start, 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
}

// Targa greyscale and colour-mapped files, whatever their identification
// field, are named when they are refused.
TEST(Reasons, TargaKindsThatAreNotReadAreNamed) {
    struct Case {
        uint8_t idLength, mapType, imageType;
        const char *kind;
    } cases[] = {
        {0, 0, 3, "Targa greyscale"},
        {30, 0, 11, "Targa greyscale"},
        {0, 1, 1, "Targa colour-mapped"},
        {7, 1, 9, "Targa colour-mapped"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> tga = {c.idLength, c.mapType, c.imageType, 0, 0, 0, 0, 0, 0,
                                    0,          0,         0,           1, 0, 1, 0, 8, 0};
        tga.resize(tga.size() + c.idLength + 16, 'i');
        const std::string file = TempFileOf(tga, "kind.tga");
        Streams run = RunApart(file);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.errors, "tessaly: " + file +
                                  ": a kind of picture Tessaly does not read: " + c.kind + "\n");
    }
}

// A memory limit that cannot be read ends the program with a line naming
// the setting, before anything is opened; one that can is used.
TEST(Settings, AnUnreadableLimitIsAnError) {
    const std::string gif = TESSALY_SOURCE_DIR "/samples/mosaic.gif";
    struct Case {
        std::string environment;
        std::string line; // empty: the picture is shown
    } cases[] = {
        {"TESSALY_MAX_MB=10M", ""},
        {"TESSALY_MAX_MB=1G JPEGMEM=64m", ""},
        {"TESSALY_MAX_MB=", ""},
        {"TESSALY_MAX_MB=abc", "tessaly: TESSALY_MAX_MB=abc is not a memory limit; use megabytes, "
                               "such as 512, 512M or 2G"},
        {"TESSALY_MAX_MB=0", "tessaly: TESSALY_MAX_MB=0 is not a memory limit; "},
        {"TESSALY_MAX_MB=-5", "tessaly: TESSALY_MAX_MB=-5 is not a memory limit; "},
        {"JPEGMEM=lots", "tessaly: JPEGMEM=lots is not a memory limit; use thousands of bytes"},
        {"'TESSALY_MAX_MB=1\033]0;x'", "tessaly: TESSALY_MAX_MB=1\\x1b]0;x is not a memory"},
        {"TESSALY_MAX_MB=0M", "tessaly: TESSALY_MAX_MB=0M is not a memory limit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.environment);
        Streams run = RunApart(gif, c.environment);
        EXPECT_EQ(run.output, "");
        if (c.line.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.errors, "");
            continue;
        }
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.errors.rfind(c.line, 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    // Under a limit smaller than the picture, the reason says both sizes.
    Streams small = RunApart(TESSALY_SOURCE_DIR "/samples/sunset.jpg", "TESSALY_MAX_MB=1");
    EXPECT_EQ(small.status, 255);
    EXPECT_EQ(small.errors, "tessaly: " TESSALY_SOURCE_DIR
                            "/samples/sunset.jpg: too large: 800x500 pixels need 2 MB; the limit "
                            "is 1 MB (TESSALY_MAX_MB)\n");
}

// File names of any length the system takes are opened: a picture under a
// path of more than 255 characters is shown.
TEST(Names, LongPathsAreOpened) {
    std::string directory = TempPath("deep");
    while (directory.size() < 600)
        directory += "/" + std::string(100, 'd');
    ASSERT_EQ(RunCommand("mkdir -p " + Quoted(directory)), 0);
    const std::string file = directory + "/" + std::string(200, 'p') + ".gif";
    ASSERT_EQ(RunCommand("cp " TESSALY_SOURCE_DIR "/samples/mosaic.gif " + Quoted(file)), 0);
    Streams run = RunApart(file);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // A name past what the system takes is refused by the system's reason.
    const std::string tooLong = directory + "/" + std::string(300, 'p') + ".gif";
    run = RunApart(tooLong);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.errors, "tessaly: " + tooLong + ": cannot be opened: File name too long\n");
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
