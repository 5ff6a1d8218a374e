// IRIS (SGI image) loader: one byte per channel, verbatim or run-length
// encoded; fewer than three channels as greyscale Pixels8, more as Pixels24.
#pragma once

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
// otherwise; failures go to IRISError, which shows nothing.
int LoadIRIS(const char *fileName, PicInfo *info);

// Reads the pixel data of an open file whose header is given into a work
// buffer of xsize x ysize pixels of four bytes, rows bottom first, channel z
// in byte 3 - z of each pixel (channels past the fourth are skipped). Pixels
// whose data is missing are 0. Returns null on failure, after noting the
// reason; the caller releases the buffer with free().
uint8_t *ReadIRISImage(FILE *stream, const IRISHeader *header);
