// Run-length encoded PCX pictures of up to 256 colours: one to eight one-bit
// planes, or one eight-bit plane.
#pragma once

#include "loaders/picinfo.h"

// Loads a PCX file into *info as a Pixels8 picture with its colour map.
// Returns 1 for a delivered picture and 0 otherwise, with the cause in status
// (which may be null); failures and damaged data are named on standard
// output through PCXError.
int LoadPCX(const char *fileName, PicInfo *info, LoadStatus *status);
