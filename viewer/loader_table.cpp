#include "viewer/loader_table.h"

#include "loaders/gif.h"
#include "loaders/jpeg.h"
#include "loaders/pbm.h"
#include "quant/convert.h"
#include "viewer/sniff.h"

RecordLoader RecordLoaderFor(int32_t formatCode) {
    switch (formatCode) {
    case SniffPbm:
        return LoadPBM;
    default:
        return nullptr;
    }
}

int (*const GifProbe)(const char *, int32_t *, int32_t *) = ProbeGIF;
uint8_t *(*const GifLoad)(const char *, uint8_t *, int32_t *, int32_t *) = LoadGIF;
const RecordLoader JpegLoad = LoadJPEG;
int (*const AnimationPlay)(const char *, uint8_t *, uint32_t) = nullptr;
uint8_t *(*const ReduceColours)(const uint8_t *, int32_t, int32_t, int32_t, uint8_t *, uint8_t *,
                                uint8_t *) = Convert24to8;
