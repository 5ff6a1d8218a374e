/*
 * Gives the viewer's shared variables their one definition and their starting values.
 */
#include "viewer/viewer_state.h"

char FileName[256];
int32_t MaxResolution = 1280;
int32_t FormatCode = 0;
PictureProbe FileProbe;

PicInfo ViewerPicInfo;
PicInfo JpegInfo;
// Static storage starts all three tables at zero.
uint8_t ReducedRed[256], ReducedGreen[256], ReducedBlue[256];

int32_t PictureWidth = 0, PictureHeight = 0;
uint8_t *PicturePixels = nullptr;
VIOMODEINFO SavedTextMode;
uint8_t LockStatus = 0;

int32_t PanX = 0, PanY = 0;
