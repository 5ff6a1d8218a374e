// The viewer's globals: what the command line named, the picture being
// shown and where the user is in it.
#pragma once

#include <cstdint>

#include "loaders/picinfo.h"
#include "screen/platform_ops.h"

extern char FileName[256];
extern int32_t MaxResolution;
extern int32_t FormatCode;

extern PicInfo ViewerPicInfo; // filled by the loaders of the shared record
extern PicInfo JpegInfo;      // filled by the JPEG loader
extern uint8_t ReducedRed[256], ReducedGreen[256], ReducedBlue[256];

extern int32_t PictureWidth, PictureHeight;
extern uint8_t *PicturePixels;
extern VIOMODEINFO SavedTextMode;
extern uint8_t LockStatus;

extern int32_t PanX, PanY;
