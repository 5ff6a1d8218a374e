// Test pictures made in the test (a deterministic colour pattern written as
// a netpbm file for the independent encoders) and a loaded-picture holder
// that releases what a loader hands over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loaders/formats.h"
#include "loaders/picinfo.h"
#include "tests/support/test_files.h"

// A width x height picture whose every pixel differs from its neighbours in
// each channel, so that a swapped channel, a flipped row or a shifted pixel
// shows.
RgbImage PatternImage(int width, int height);

// The picture a PGM written by WritePnm(..., true) holds, as RGB.
RgbImage GreyVersion(const RgbImage &image);

// Writes image as a binary PPM, or as a PGM of its red channel when grey.
bool WritePnm(const std::string &path, const RgbImage &image, bool grey = false);

// Runs an independent tool that turns the netpbm file source into target;
// command is a shell command with {in} and {out} in place of the paths.
bool RunConverter(const std::string &command, const std::string &source, const std::string &target);

// Index of the first differing byte, or -1 when the two are equal
// (a length difference counts as a difference at the shorter length).
long FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// The result of one loader call.
struct LoadedPicture {
    PicInfo info;
    LoadStatus status;
    int result = 0;
    LoadedPicture(RecordLoader load, const std::string &path);

    // The pixel buffer as delivered (width x height x 1 or 3 bytes).
    std::vector<uint8_t> Pixels() const;
    // The picture as RGB triples; Pixels8 pictures go through the maps.
    std::vector<uint8_t> Rgb() const;
};
