// Helpers for the PBM and JPEG loader tests: pictures from the loaders as RGB
// for comparison with independent decoders, and releasing what they hand over.
#pragma once

#include <string>

#include "loaders/picinfo.h"
#include "tests/support/picture_rgb.h"
#include "tests/support/test_files.h"

// Frees the pixels and the comment of a record and sets both to null.
void ReleasePicture(PicInfo *info);
