// Pictures decoded by independent programs (netpbm, djpeg, ImageMagick) for
// comparison with the loaders, in netpbm's own terms: samples of any
// maximum brought to 8 bits as netpbm's pamdepth does.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_files.h"

// Parses a PBM, PGM, PPM (plain or raw, maxval up to 65535) or PAM file
// into RGB; samples are scaled to 0..255 with rounding, (v * 255 + M / 2)
// / M. False for anything else, or when the data is short.
bool ParseAnyNetpbm(const std::vector<uint8_t> &bytes, RgbImage *image);

// Runs a shell command that writes one netpbm picture on standard output,
// under `timeout`, and parses it. The picture counts when it is whole,
// whatever the command's exit status (some decoders warn with a non-zero
// status after a complete picture).
bool DecodeWithCommand(const std::string &command, RgbImage *image);

// Decodes the file at `path` with an independent tool that writes one
// netpbm picture of 8-bit samples on standard output. In `command`, {} stands
// for the quoted path ({}[0] for its first picture, as ImageMagick reads it).
// Returns the tool's exit status when a whole picture came out, else -1.
int DecodeWithTool(const std::string &command, const std::string &path, RgbImage *image);

// The command with {} (or {}[0]) replaced by the quoted path.
std::string CommandOn(std::string command, const std::string &path);

// The shell quoting of a path.
std::string Quoted(const std::string &path);
