// IRIS (SGI image) loader: one byte per channel, verbatim or run-length
// encoded; fewer than three channels as greyscale Pixels8, more as Pixels24.
#pragma once

#include <cstdio>
#include <vector>

#include "loaders/picinfo.h"

// The part of the 512-byte file header the loader reads.
struct IRISHeader {
    int32_t magic;           // 474
    int32_t storage;         // 1: run-length encoded; anything else: verbatim
    int32_t bytesPerChannel; // only 1 is read
    int32_t dimension;
    int32_t xsize;
    int32_t ysize;
    int32_t zsize;
};

// Reads fileName into info. Returns 1 when a picture was delivered, 0
// otherwise, with the cause in status (which may be null); failures go to
// IRISError, which shows nothing.
int LoadIRIS(const char *fileName, PicInfo *info, LoadStatus *status);

// The work of one load: the open file, its header, and what reading the
// pixel data found.
struct IRISLoad {
    FILE *stream = nullptr; // not owned
    IRISHeader header = {};
    // Why ReadIRISImage failed: the reason text ("" when it gave none) and
    // the cause behind it.
    const char *reason = "";
    LoadError cause = LoadError::None;
    // One flag per work-buffer row: whether any data reached it. Rows without
    // data stay zero, and the conversion leaves them out.
    std::vector<uint8_t> rowHasData;
    // One count per work-buffer row: how many of its channels the file held
    // whole.
    std::vector<uint8_t> rowChannelsWhole;
};

// Reads the pixel data of load's open file into a work buffer of xsize x
// ysize pixels of four bytes, rows bottom first, channel z in byte 3 - z of
// each pixel (channels past the fourth are skipped). Pixels whose data is
// missing are 0. Returns null on failure, after noting the reason and the
// cause in load.
PictureBuffer ReadIRISImage(IRISLoad *load);
