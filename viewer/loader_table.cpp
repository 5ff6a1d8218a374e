/*
 * Connects sniffed format codes to loader functions. Six codes resolve through the switch, while
 * GIF and JPEG are reached through the constant pointers defined at the end.
 */
#include "viewer/loader_table.h"

#include "loaders/bmp.h"
#include "loaders/gif.h"
#include "loaders/iris.h"
#include "loaders/jpeg.h"
#include "loaders/pbm.h"
#include "loaders/pcx.h"
#include "loaders/rle.h"
#include "loaders/targa.h"
#include "viewer/sniff.h"

RecordLoader RecordLoaderFor(int32_t formatCode) {
    switch (formatCode) {
    case SniffBmp: return LoadBMP;
    case SniffPcx: return LoadPCX;
    case SniffRle: return LoadRLE;
    case SniffIris: return LoadIRIS;
    case SniffPbm: return LoadPBM;
    case SniffTarga: return LoadTarga;
    // GIF, JPEG and FLI codes end here too, as do the negative codes, so check for null before
    // calling.
    default: return nullptr;
    }
}

int (*const GifProbe)(const char *, int32_t *, int32_t *) = ProbeGIF;
uint8_t *(*const GifLoad)(const char *, uint8_t *, int32_t *, int32_t *) = LoadGIF;
const RecordLoader JpegLoad = LoadJPEG;
