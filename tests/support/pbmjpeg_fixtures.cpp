/*
 * Drops a record's two buffers through their smart pointers, so a repeated call does nothing more.
 */
#include "tests/support/pbmjpeg_fixtures.h"

#include <cstdlib>

void ReleasePicture(PicInfo *info) {
    info->pixels.reset();
    info->comment.reset();
}
