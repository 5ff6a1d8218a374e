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

// The shell quoting of a path.
std::string Quoted(const std::string &path);
