// Targa loader: uncompressed 24-bit pictures in any of the three row orders.
#pragma once

#include "loaders/picinfo.h"

// Reads fileName into info as a Pixels24 picture. Returns 1 when a picture
// was delivered, 0 otherwise, with the cause in status (which may be null);
// nothing is shown.
int LoadTarga(const char *fileName, PicInfo *info, LoadStatus *status);
