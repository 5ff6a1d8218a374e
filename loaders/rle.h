// Utah raster RLE loader: one-channel pictures as Pixels8 (grey or colour
// mapped), three or more channels as Pixels24.
#pragma once

#include "loaders/picinfo.h"

// Reads fileName into info. Returns 1 when a picture was delivered, 0
// otherwise, with the cause in status (which may be null); failures are
// shown through RLEError.
int LoadRLE(const char *fileName, PicInfo *info, LoadStatus *status);
