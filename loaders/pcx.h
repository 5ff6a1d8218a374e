// Run-length encoded PCX pictures of up to 256 colours: one to eight one-bit
// planes, or one eight-bit plane.
#pragma once

#include "loaders/picinfo.h"

// Loads a PCX file into *info as a Pixels8 picture and its colour map into
// WorkPalette. Returns 1 for a delivered picture and 0 otherwise; failures
// and damaged data are named on standard output through PCXError.
int LoadPCX(const char *fileName, PicInfo *info);
