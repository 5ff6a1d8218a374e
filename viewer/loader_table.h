// The one table that maps sniffed format codes to the loaders.
#pragma once

#include <cstdint>

#include "loaders/picinfo.h"

using RecordLoader = int (*)(const char *fileName, PicInfo *info);

// The loader of the shared record for a format code, or null.
RecordLoader RecordLoaderFor(int32_t formatCode);

// Loaders with calling conventions of their own.
extern int (*const GifProbe)(const char *fileName, int32_t *width, int32_t *height);
extern uint8_t *(*const GifLoad)(const char *fileName, uint8_t *palette, int32_t *width,
                                 int32_t *height);
extern const RecordLoader JpegLoad;
