// Loader for JFIF files, decoded by the JPEG library: colour files become
// Pixels24 pictures, greyscale files Pixels8 pictures with grey colour maps.
#pragma once

#include "loaders/picinfo.h"

// Reads fileName into *info. Returns 1 when a picture was delivered, 0
// otherwise, with the cause in status (which may be null); shows nothing.
// The decoder's working memory is limited by the environment setting JPEGMEM
// when it is given; a picture that needs more fails to load.
int LoadJPEG(const char *fileName, PicInfo *info, LoadStatus *status);
