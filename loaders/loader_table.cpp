/*
 * Picks a loader by a plain switch on the format code, without opening the file; a code that has
 * no case gives null, so callers must test the result before calling through it.
 */
#include "loaders/loader_table.h"

#include "loaders/bmp.h"
#include "loaders/gif.h"
#include "loaders/iris.h"
#include "loaders/jpeg.h"
#include "loaders/pbm.h"
#include "loaders/pcx.h"
#include "loaders/rle.h"
#include "loaders/sniff.h"
#include "loaders/targa.h"

RecordLoader RecordLoaderFor(int32_t formatCode) {
    switch (formatCode) {
    case SniffBmp: return LoadBMP;
    case SniffGif: return LoadGIFPicture;
    case SniffPcx: return LoadPCX;
    case SniffJpeg: return LoadJPEG;
    case SniffRle: return LoadRLE;
    case SniffIris: return LoadIRIS;
    case SniffPbm: return LoadPBM;
    case SniffTarga: return LoadTarga;
    default: return nullptr;
    }
}
