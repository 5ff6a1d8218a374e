// The viewer's globals: what the command line named, the picture being
// shown and where the user is in it.
#pragma once

#include <cstdint>

#include "loaders/picinfo.h"
#include "loaders/sniff.h"
#include "screen/platform_ops.h"

extern char FileName[256];
extern int32_t MaxResolution;
extern int32_t FormatCode;
extern PictureProbe FileProbe; // the one look at the file before loading

extern PicInfo ViewerPicInfo; // filled by the loaders of the shared record
extern PicInfo JpegInfo;      // filled by the JPEG loader
extern uint8_t ReducedRed[256], ReducedGreen[256], ReducedBlue[256];

extern int32_t PictureWidth, PictureHeight;
extern uint8_t *PicturePixels; // the pixels shown, owned by one of the two records
extern VIOMODEINFO SavedTextMode;
extern uint8_t LockStatus;

extern int32_t PanX, PanY;
