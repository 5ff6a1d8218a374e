/*
 * Gives tests their temporary files, a way to run shell commands with a deadline, readers for
 * netpbm pictures, and byte writers for handmade files. RunCommand is the base for the rest:
 * MakeFile and HaveTool go straight through it, and DecodeWithImageMagick reaches it by way of
 * DecodeWithTool, whose captured output comes back to ParseNetpbm. TempPath keeps the directory
 * and the counter that all temporary names share. Failures mostly come back as false, -1 or an
 * empty result, but a hung command or an unwritable temporary file also fails the running test.
 */
#include "tests/support/test_files.h"

#include "tests/support/reference_decode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

std::string TempPath(const std::string &name) {
    static int counter = 0;
    static fs::path dir;
    // The directory is made on the first call and kept for the life of the process. The process id
    // and counter keep names apart, even in the /tmp fallback: in process 41 the second call for
    // a.bin ends in 41-1-a.bin.
    if (dir.empty()) {
        char tmpl[] = "/tmp/tessaly-test-XXXXXX";
        const char *made = mkdtemp(tmpl);
        dir = made ? made : "/tmp";
    }
    return (dir / (std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name))
        .string();
}

bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> BytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}

std::string TempFileOf(const std::vector<uint8_t> &bytes, const std::string &name) {
    std::string path = TempPath(name);
    EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
    return path;
}

std::string MakeFile(const std::string &command, const std::string &name) {
    std::string path = TempPath(name);
    // The parentheses make the redirection cover a whole command list, not just its last command.
    // A failed command may leave a partial file behind, but its path is not returned.
    if (RunCommand("(" + command + ") > " + Quoted(path) + " 2>/dev/null") != 0) return "";
    return path;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int RunCommand(const std::string &command, std::string *out, int seconds) {
    int pipeEnds[2];
    // Close-on-exec shuts the child's two original pipe ends when the shell starts; the copy that
    // dup2 puts on standard output lacks the flag and stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return -1;
    }
    if (child == 0) {
        // A group of its own, so that a hang is ended with everything it started.
        setpgid(0, 0);
        dup2(pipeEnds[1], STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        // Reached only when exec fails. _exit keeps the forked copy from running the parent's exit
        // handlers or flushing its buffers a second time.
        _exit(127);
    }
    // Set in parent and child alike because either may run first, and the group must exist before
    // a kill is aimed at it. If the child has already done it, a failure here does not matter.
    setpgid(child, child);
    // While the parent held this end open, read would never report the end of the output.
    close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto millisecondsLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped at zero because a negative timeout makes poll wait without limit.
        return static_cast<int>(std::max<int64_t>(left.count(), 0));
    };
    bool timedOut = false;
    char buffer[65536];
    pollfd readable{pipeEnds[0], POLLIN, 0};
    while (true) {
        const int ready = poll(&readable, 1, millisecondsLeft());
        if (ready < 0 && errno == EINTR) continue;
        // An expired deadline and a poll error other than an interruption both lead to the kill
        // below.
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The end comes only when every holder of the write end has closed it, including
        // background processes that inherited it.
        if (n <= 0) break;
        if (out) out->append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    // The output can end before the command does (it may write to a file).
    int status = 0;
    while (!timedOut) {
        // A blocking wait would ignore the deadline, so the child's state is checked every 2 ms
        // until the time is up.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return -1;
        if (millisecondsLeft() == 0)
            timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (timedOut) {
        // The negative id signals the whole group. The wait that follows reaps the shell, which
        // would otherwise stay behind as a zombie.
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "still running after " << seconds << " s, killed: " << command;
        return -1;
    }
    // A command ended by a signal has no exit status and is reported as -1 too.
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool HaveTool(const std::string &name) {
    return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

void SkipNetpbmSpace(const std::vector<uint8_t> &b, size_t &pos) {
    while (pos < b.size()) {
        // A comment is skipped up to its newline, which the next round takes as white space, so
        // comments and blanks may alternate freely.
        if (b[pos] == '#') {
            while (pos < b.size() && b[pos] != '\n')
                ++pos;
        } else if (isspace(b[pos])) {
            ++pos;
        } else {
            break;
        }
    }
}

namespace {

// Reads one header token of a netpbm file, skipping white space and comments.
bool NextToken(const std::vector<uint8_t> &b, size_t &pos, std::string &token) {
    token.clear();
    SkipNetpbmSpace(b, pos);
    while (pos < b.size() && !isspace(b[pos]))
        token += static_cast<char>(b[pos++]);
    return !token.empty();
}

// Reads the header line by line as a key and a value, in whatever order the keys come. The caller
// passes pos just after "P7" and its newline. Unknown keys, comment lines among them, are ignored,
// and a blank line yields no key and is skipped.
bool ParsePam(const std::vector<uint8_t> &b, size_t pos, RgbImage *image) {
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupltype, line;
    while (pos < b.size()) {
        line.clear();
        while (pos < b.size() && b[pos] != '\n')
            line += static_cast<char>(b[pos++]);
        ++pos;
        // The widths in the sscanf format are one less than the buffers, leaving room for the
        // closing null.
        char key[32] = {0}, value[64] = {0};
        if (sscanf(line.c_str(), "%31s %63s", key, value) < 1) continue;
        std::string k = key;
        // The newline has already been stepped over, so pos now stands on the first raster byte.
        if (k == "ENDHDR") break;
        if (k == "WIDTH") width = atoi(value);
        if (k == "HEIGHT") height = atoi(value);
        if (k == "DEPTH") depth = atoi(value);
        if (k == "MAXVAL") maxval = atoi(value);
        if (k == "TUPLTYPE") tupltype = value;
    }
    if (width <= 0 || height <= 0 || depth < 1 || depth > 4 || maxval < 1 || maxval > 255)
        return false;
    size_t need = static_cast<size_t>(width) * height * depth;
    if (b.size() - pos < need) return false;
    image->width = width;
    image->height = height;
    image->rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        const uint8_t *p = &b[pos + i * depth];
        for (int c = 0; c < 3; ++c) {
            // With one or two samples per pixel the first is grey and fills all three channels;
            // with four, the last is ignored.
            int v = depth >= 3 ? p[c] : p[0];
            if (tupltype.rfind("BLACKANDWHITE", 0) == 0) v = v ? 255 : 0;
            image->rgb[i * 3 + c] = static_cast<uint8_t>(v * 255 / maxval);
        }
    }
    return true;
}

} // namespace

// Reads raw P5 and P6 itself and passes the other kinds on. Here samples are scaled by plain
// division, while ParseAnyNetpbm rounds: 2 of 7 gives 72 here and 73 there. At a maximum of 255
// both leave the samples unchanged.
bool ParseNetpbm(const std::vector<uint8_t> &b, RgbImage *image) {
    if (b.size() < 3 || b[0] != 'P') return false;
    if (b[1] == '7') return ParsePam(b, 3, image);
    // Bitmaps (raw and plain) and plain files: the general reader.
    if (b[1] != '5' && b[1] != '6') return ParseAnyNetpbm(b, image);
    size_t pos = 2;
    std::string w, h, m;
    if (!NextToken(b, pos, w) || !NextToken(b, pos, h) || !NextToken(b, pos, m)) return false;
    ++pos; // the single white-space byte before the raster
    int width = atoi(w.c_str()), height = atoi(h.c_str()), maxval = atoi(m.c_str());
    if (width <= 0 || height <= 0 || maxval < 1 || maxval > 255) return false;
    int depth = b[1] == '6' ? 3 : 1;
    size_t need = static_cast<size_t>(width) * height * depth;
    // When the data ends with the header, pos is one past the size. Testing that first keeps the
    // unsigned subtraction from wrapping to a huge number.
    if (pos > b.size() || b.size() - pos < need) return false;
    image->width = width;
    image->height = height;
    image->rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        for (int c = 0; c < 3; ++c)
            image->rgb[i * 3 + c] =
                static_cast<uint8_t>(b[pos + i * depth + (depth == 3 ? c : 0)] * 255 / maxval);
    return true;
}

bool DecodeWithImageMagick(const std::string &path, RgbImage *image) {
    // Status 0 is required, so a complete picture that comes with a non-zero exit status is
    // refused, unlike in DecodeWithCommand.
    return DecodeWithTool("convert {}[0] -depth 8 ppm:-", path, image) == 0;
}

std::string CorpusPath(const std::string &relative) {
    fs::path p = fs::path(TESSALY_CORPUS_DIR) / relative;
    return fs::exists(p) ? p.string() : std::string();
}

std::vector<std::string> CorpusFiles(const std::string &relative,
                                     const std::vector<std::string> &suffixes) {
    std::vector<std::string> files;
    std::string root = CorpusPath(relative);
    if (root.empty()) return files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().string();
        // Suffixes are compared with case: ".gif" does not match a name ending in ".GIF".
        if (suffixes.empty() ||
            std::any_of(suffixes.begin(), suffixes.end(),
                        [&](const std::string &s) { return name.ends_with(s); }))
            files.push_back(name);
    }
    // Directory iteration has no fixed order; sorting gives the same sequence on every machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Only the low 16 bits are written: 0x1234 becomes 34 12.
void PutLE16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
// Low half first, so 0x11223344 becomes 44 33 22 11.
void PutLE32(std::vector<uint8_t> &out, uint32_t v) {
    PutLE16(out, v & 0xFFFF);
    PutLE16(out, v >> 16);
}
void PutBE16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back((v >> 8) & 0xFF);
    out.push_back(v & 0xFF);
}
// High half first, so 0x11223344 becomes 11 22 33 44.
void PutBE32(std::vector<uint8_t> &out, uint32_t v) {
    PutBE16(out, v >> 16);
    PutBE16(out, v & 0xFFFF);
}
