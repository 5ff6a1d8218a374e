// The one table that maps sniffed format codes to the loaders.
#pragma once

#include <cstdint>

#include "loaders/picinfo.h"

using RecordLoader = int (*)(const char *fileName, PicInfo *info);

// The loader of the shared record for a format code, or null.
RecordLoader RecordLoaderFor(int32_t formatCode);

// Loaders with calling conventions of their own; null until present.
extern int (*const GifProbe)(const char *fileName, int32_t *width, int32_t *height);
extern uint8_t *(*const GifLoad)(const char *fileName, uint8_t *palette, int32_t *width,
                                 int32_t *height);
extern const RecordLoader JpegLoad;
extern int (*const AnimationPlay)(const char *fileName, uint8_t *window, uint32_t frameTime);
extern uint8_t *(*const ReduceColours)(const uint8_t *source, int32_t width, int32_t height,
                                       int32_t colourCount, uint8_t *mapRed, uint8_t *mapGreen,
                                       uint8_t *mapBlue);
