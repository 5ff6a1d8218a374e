// Targa loader: true-colour pictures of 24 or 32 bits (the fourth byte
// dropped), uncompressed or run-length, in any of the three row orders,
// either vertical and either horizontal direction.
#pragma once

#include "loaders/picinfo.h"

// Reads fileName into info as a Pixels24 picture. Returns 1 when a picture
// was delivered, 0 otherwise, with the cause in status (which may be null;
// colour-mapped and greyscale files are named there); nothing is shown.
int LoadTarga(const char *fileName, PicInfo *info, LoadStatus *status);
