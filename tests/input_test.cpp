// How the programs take their input and report on it: a file read once, so
// that pipes, FIFOs and standard input work; the file's size against the
// picture limit; a picture cut short said as damaged after it is written or
// shown; and a write that fails.
#include <gtest/gtest.h>

#include <cstring>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "loaders/picinfo.h"
#include "loaders/sniff.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

struct Ran {
    int status = -1;
    std::string out;  // standard output
    std::string errs; // standard error
};

// Runs a shell command line; standard error is kept apart.
Ran Shell(const std::string &command) {
    Ran run;
    const std::string errs = TempPath("stderr.txt");
    run.status = RunCommand("(" + command + ") 2>" + Quoted(errs), &run.out);
    std::vector<uint8_t> bytes = ReadFileBytes(errs);
    run.errs.assign(bytes.begin(), bytes.end());
    return run;
}

const std::string Topnm = TESSALY_TOPNM;
const std::string Viewer = "TESSALY_DISPLAY=none " TESSALY_BINARY;

std::string Sample(const std::string &name) {
    return std::string(TESSALY_SOURCE_DIR) + "/samples/" + name;
}

// --- Streams -------------------------------------------------------------------

// Every way a stream can name the picture converts it as the file does.
TEST(Streams, ConverterReadsPipesFifosAndStandardInput) {
    for (const char *name : {"mosaic.gif", "sunset.jpg", "clouds.ppm", "rose.bmp", "sunset.sgi"}) {
        SCOPED_TRACE(name);
        const std::string file = Quoted(Sample(name));
        const Ran direct = Shell(Topnm + " " + file);
        ASSERT_EQ(direct.status, 0) << direct.errs;
        const std::string fifo = TempPath("picture.fifo");
        const std::string ways[] = {
            "cat " + file + " | " + Topnm + " -",
            "cat " + file + " | " + Topnm,
            Topnm + " - < " + file,
            "cat " + file + " | " + Topnm + " /dev/stdin",
            "bash -c '" + Topnm + " <(cat " + file + ")'",
            "mkfifo " + Quoted(fifo) + " && (cat " + file + " > " + Quoted(fifo) + " &) && " +
                Topnm + " " + Quoted(fifo),
        };
        for (const std::string &way : ways) {
            SCOPED_TRACE(way);
            const Ran run = Shell(way);
            EXPECT_EQ(run.status, 0) << run.errs;
            EXPECT_TRUE(run.out == direct.out) << "not the picture the file gives";
        }
        unlink(fifo.c_str());
    }
}

// Standard input is named so in the reason line.
TEST(Streams, StandardInputIsNamedInReasons) {
    const Ran run = Shell("echo hello | " + Topnm + " -");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errs, "tessaly-topnm: standard input: not a picture format Tessaly reads\n");
}

// With no file and a terminal for standard input, nobody is about to send a
// picture: the usage is shown rather than waiting for one.
TEST(Streams, NoFileAtATerminalShowsTheUsage) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(TESSALY_TOPNM, TESSALY_TOPNM, static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(output.find("usage: tessaly-topnm"), std::string::npos) << output;
}

// The viewer shows a picture from standard input as it shows the file, still
// pictures and animations alike, in a scripted run with no terminal.
TEST(Streams, ViewerReadsStandardInput) {
    for (const char *name : {"mosaic.gif", "wizard.bmp", "sunset.jpg", "bounce.fli"}) {
        SCOPED_TRACE(name);
        const std::string file = Quoted(Sample(name));
        const std::string fromFile = TempPath("file.ppm");
        const std::string fromPipe = TempPath("pipe.ppm");
        const std::string keys = std::string(strstr(name, ".fli") ? "wait:300," : "") + "shot:";
        const Ran direct = Shell("TESSALY_KEYS=" + keys + Quoted(fromFile) + " " + Viewer + " " +
                                 file + " </dev/null");
        const Ran piped = Shell("cat " + file + " | TESSALY_KEYS=" + keys + Quoted(fromPipe) + " " +
                                Viewer + " -");
        EXPECT_EQ(piped.status, direct.status) << piped.errs;
        EXPECT_EQ(piped.errs, "");
        const std::vector<uint8_t> a = ReadFileBytes(fromFile), b = ReadFileBytes(fromPipe);
        ASSERT_FALSE(a.empty());
        if (strstr(name, ".fli")) continue; // frames depend on timing
        EXPECT_TRUE(a == b) << "the screen differs";
    }
}

// --- The file's size against the limit -------------------------------------------

TEST(Streams, FilesPastTheLimitAreRefusedBeforeTheyAreRead) {
    const std::string big = TempPath("big.ppm");
    ASSERT_EQ(RunCommand("head -c 3000000 /dev/zero > " + Quoted(big)), 0);
    const Ran file = Shell("TESSALY_MAX_MB=2 " + Topnm + " " + Quoted(big));
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.errs,
              "tessaly-topnm: " + big +
                  ": too large: the file holds 3 MB; the limit is 2 MB (TESSALY_MAX_MB)\n");
    // An endless stream ends at the limit.
    const Ran endless = Shell("TESSALY_MAX_MB=2 " + Topnm + " - < /dev/zero");
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.errs, "tessaly-topnm: standard input: too large: the file holds more than "
                            "the limit of 2 MB (TESSALY_MAX_MB)\n");
    const Ran viewer = Shell("TESSALY_MAX_MB=2 " + Viewer + " - < /dev/zero");
    EXPECT_EQ(viewer.status, 255);
    EXPECT_NE(viewer.errs.find("tessaly: standard input: too large"), std::string::npos)
        << viewer.errs;
}

// --- Damage ----------------------------------------------------------------------

// "damaged: CAUSE, N of H rows" at the end of a line; N, or -1 without one.
int RowsSaid(const std::string &line, int height) {
    std::smatch m;
    const std::regex pattern(": damaged: [^\n]*, ([0-9]+) of " + std::to_string(height) +
                             " rows\n$");
    if (!std::regex_search(line, m, pattern)) return -1;
    return std::stoi(m[1]);
}

// Whether the first (or last) rows rows of two pictures are the same.
bool SameRows(const RgbImage &a, const RgbImage &b, int rows, bool fromBottom) {
    const size_t rowBytes = static_cast<size_t>(a.width) * 3;
    const size_t start = fromBottom ? (static_cast<size_t>(a.height - rows)) * rowBytes : 0;
    return std::equal(a.rgb.begin() + static_cast<long>(start),
                      a.rgb.begin() + static_cast<long>(start + rows * rowBytes),
                      b.rgb.begin() + static_cast<long>(start));
}

// Every format's file cut short, through a pipe: the picture comes out at
// its full size with the rows decoded as the whole file gives them, one line
// after it says the damage and how many rows were decoded, and the status is
// the converter's own for damage. The viewer says the same line.
TEST(Damage, CutFilesAreConvertedAndSaid) {
    enum Rows { Top, Bottom, Elsewhere }; // where the rows decoded lie
    struct Case {
        std::string file;
        Rows rows;
    } cases[] = {
        {Sample("mosaic.gif"), Top},
        {Sample("wizard.bmp"), Bottom},
        {Sample("rose.bmp"), Bottom},
        {Sample("clouds.pcx"), Elsewhere}, // its colours come after the pixels
        {Sample("clouds.ppm"), Top},
        {Sample("wizard.pbm"), Top},
        {Sample("granite.pgm"), Top},
        {Sample("wheel.tga"), Bottom},
        {Sample("rainbow.rle"), Bottom},
        {Sample("sunset.sgi"), Bottom},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (HaveTool("convert")) {
        const std::string interlaced = MakeFile(
            "convert " + Quoted(Sample("clouds.ppm")) + " -interlace GIF GIF87:-", "inter.gif");
        ASSERT_FALSE(interlaced.empty());
        all.push_back({interlaced, Elsewhere}); // every eighth row first
    }
    for (const Case &c : all) {
        SCOPED_TRACE(c.file);
        const Ran whole = Shell(Topnm + " " + Quoted(c.file));
        ASSERT_EQ(whole.status, 0) << whole.errs;
        RgbImage full, cut;
        ASSERT_TRUE(
            ParseAnyNetpbm(std::vector<uint8_t>(whole.out.begin(), whole.out.end()), &full));
        const long size = static_cast<long>(ReadFileBytes(c.file).size());
        // Cut at two thirds: past every header, in the middle of the data.
        const std::string head = "head -c " + std::to_string(size * 2 / 3) + " " + Quoted(c.file);
        const Ran run = Shell(head + " | " + Topnm);
        EXPECT_EQ(run.status, 3) << run.errs;
        ASSERT_TRUE(ParseAnyNetpbm(std::vector<uint8_t>(run.out.begin(), run.out.end()), &cut));
        EXPECT_EQ(cut.width, full.width);
        EXPECT_EQ(cut.height, full.height);
        const size_t lineStart = run.errs.rfind('\n', run.errs.size() - 2);
        const std::string last =
            run.errs.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        EXPECT_EQ(last.rfind("tessaly-topnm: standard input: damaged: ", 0), 0u) << run.errs;
        const int rows = RowsSaid(last, full.height);
        ASSERT_GE(rows, 0) << last;
        EXPECT_LT(rows, full.height);
        if (c.rows != Elsewhere) {
            EXPECT_TRUE(SameRows(full, cut, rows, c.rows == Bottom)) << rows << " rows decoded";
        }
        EXPECT_EQ(std::count(run.errs.begin(), run.errs.end(), '\n') -
                      std::count(whole.errs.begin(), whole.errs.end(), '\n'),
                  1)
            << "one line more than for the whole file:\n"
            << run.errs;

        const Ran viewer = Shell(head + " | TESSALY_KEYS=esc " + Viewer + " - >/dev/null");
        EXPECT_EQ(viewer.status, 0);
        EXPECT_EQ(viewer.errs, "tessaly:" + last.substr(strlen("tessaly-topnm:")));
    }
}

// A whole file says nothing of damage, and converts with status 0.
TEST(Damage, WholeFilesSayNothing) {
    for (const char *name : {"mosaic.gif", "wizard.bmp", "rainbow.rle", "sunset.sgi"}) {
        const Ran run = Shell(Topnm + " " + Quoted(Sample(name)) + " >/dev/null");
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.errs.find("damaged"), std::string::npos) << run.errs;
    }
}

// --- Writes ----------------------------------------------------------------------

TEST(WriteFaults, AFailedWriteIsSaid) {
    const std::string file = Quoted(Sample("mosaic.gif"));
    struct Case {
        std::string redirect, cause;
    } cases[] = {
        {"> /dev/full", "No space left on device"},
        {">&-", "Bad file descriptor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.redirect);
        const Ran run = Shell(Topnm + " " + file + " " + c.redirect);
        EXPECT_EQ(run.status, 1);
        const std::string line = "tessaly-topnm: write error: " + c.cause + "\n";
        ASSERT_GE(run.errs.size(), line.size());
        EXPECT_EQ(run.errs.substr(run.errs.size() - line.size()), line) << run.errs;
        EXPECT_EQ(run.errs.find("write error"), run.errs.rfind("write error")) << "said once";
    }
    const Ran help = Shell(Topnm + " --help > /dev/full");
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.errs, "tessaly-topnm: write error: No space left on device\n");
}

// --- The loading entry over bytes --------------------------------------------------

TEST(LoadPictureBytes, LoadsFromMemoryAndRefusesWhatIsNoStillPicture) {
    const std::vector<uint8_t> ppm = BytesOf("P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06");
    PicInfo info;
    LoadStatus status;
    status.messages = nullptr;
    ASSERT_EQ(LoadPictureBytes(ppm.data(), ppm.size(), "memory", &info, &status), 1);
    ASSERT_TRUE(info.pixels);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.pixels[5], 6);
    EXPECT_EQ(status.input, nullptr) << "the bytes are not kept past the call";

    const std::vector<uint8_t> cut(ppm.begin(), ppm.end() - 4);
    PicInfo part;
    ASSERT_EQ(LoadPictureBytes(cut.data(), cut.size(), "memory", &part, &status), 1);
    EXPECT_EQ(DamageText(status, part.height),
              "damaged: File appears to be truncated, 0 of 1 rows");

    PicInfo none;
    EXPECT_EQ(LoadPictureBytes(nullptr, 0, "memory", &none, &status), 0);
    EXPECT_EQ(status.error, LoadError::NotAPicture);
    const std::vector<uint8_t> fli = {0, 0, 0, 0, 0x11, 0xAF, 1, 0};
    EXPECT_EQ(LoadPictureBytes(fli.data(), fli.size(), "memory", &none, &status), 0);
    EXPECT_FALSE(none.pixels);
}

} // namespace
