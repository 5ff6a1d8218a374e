// A loader's picture as RGB triples, for comparison with other decoders.
#pragma once

#include "loaders/picinfo.h"
#include "tests/support/test_files.h"

// Pixels24 as they stand, Pixels8 through the record's colour maps; an empty
// image when the record holds no picture.
RgbImage PictureAsRgb(const PicInfo &info);
