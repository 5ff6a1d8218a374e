// Helpers shared by the tests: temporary files, running independent tools,
// and reading the netpbm pictures those tools write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh path under the test's temporary directory; name is a suffix hint.
std::string TempPath(const std::string &name);

bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadFileBytes(const std::string &path);

// The bytes of a text, and a fresh temporary file that holds some bytes
// (its name ends in `name`, for tools that go by the suffix). A file that
// cannot be written fails the running test.
std::vector<uint8_t> BytesOf(const std::string &text);
std::string TempFileOf(const std::vector<uint8_t> &bytes, const std::string &name = "bytes.bin");

// The standard output of a shell command that writes a file (an encoder's,
// say), saved under TempPath(name); "" when the command failed.
std::string MakeFile(const std::string &command, const std::string &name);

// How long an outside program may run before it counts as hung. Far above
// what any of them needs, even under the sanitizers on a loaded machine.
constexpr int CommandSeconds = 120;

// Runs a shell command; returns its exit status (-1 when it could not run)
// and its standard output in *out when out is not null. A command still
// running after `seconds` is killed with everything it started in its
// process group, and the running test fails: a hang is a failure.
int RunCommand(const std::string &command, std::string *out = nullptr,
               int seconds = CommandSeconds);

// True when an independent tool (convert, pnmtoplainpnm, cjpeg, ffmpeg ...)
// is on the PATH.
bool HaveTool(const std::string &name);

// A decoded picture as 8-bit RGB triples, rows top first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Parses P1 to P6 (maxval up to 255 for P5 and P6) and P7 (RGB, RGB_ALPHA,
// GRAYSCALE, BLACKANDWHITE; maxval up to 255) into RGB. Returns false for anything else.
// Moves pos past white space and comments of a netpbm header.
void SkipNetpbmSpace(const std::vector<uint8_t> &bytes, size_t &pos);

bool ParseNetpbm(const std::vector<uint8_t> &bytes, RgbImage *image);

// Decodes any picture file with ImageMagick into RGB (first frame only).
bool DecodeWithImageMagick(const std::string &path, RgbImage *image);

// Path of a file of the shared test corpus, or "" when the corpus is absent.
std::string CorpusPath(const std::string &relative);

// The regular files under corpus folder `relative` and its subfolders,
// sorted; with suffixes, only the files whose names end in one of them.
// Empty when the corpus or the folder is absent.
std::vector<std::string> CorpusFiles(const std::string &relative,
                                     const std::vector<std::string> &suffixes = {});

// Little-endian writers for fixtures built byte by byte.
void PutLE16(std::vector<uint8_t> &out, uint32_t value);
void PutLE32(std::vector<uint8_t> &out, uint32_t value);
void PutBE16(std::vector<uint8_t> &out, uint32_t value);
void PutBE32(std::vector<uint8_t> &out, uint32_t value);
