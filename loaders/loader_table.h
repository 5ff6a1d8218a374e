// The one table that maps sniffed format codes to the loaders.
#pragma once

#include <cstdint>

#include "loaders/picinfo.h"

// A loader of the picture record: 1 when a picture was delivered; 0 (or a
// negative code of its own) otherwise, with the cause in status (which may
// be null).
using RecordLoader = int (*)(const char *fileName, PicInfo *info, LoadStatus *status);

// The loader of a still-picture format code, or null (an animation, or no
// format at all).
RecordLoader RecordLoaderFor(int32_t formatCode);
