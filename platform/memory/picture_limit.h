// How large a picture buffer may be: the one size check that every loader
// and the colour reduction make, in 64-bit arithmetic, before they allocate.
#pragma once

#include <cstdint>

// Largest pixel buffer a picture may have, in bytes: 1 GiB, or
// TESSALY_MAX_MB megabytes when that setting is given.
uint64_t MaxPictureBytes();

// True when width x height x bytesPerPixel is a picture that may be
// allocated: both sides positive, the byte count within a signed 32-bit
// integer and within MaxPictureBytes().
bool PictureSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel);
