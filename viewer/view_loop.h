#pragma once

#include <cstdint>

#include "loaders/picinfo.h"
#include "screen/platform_ops.h"
#include "viewer/view_state.h"

// Acts on one key value (a plain character or the scan code of an extended
// key) over the picture shown; false for Escape, which ends the loop.
bool HandleViewKey(uint8_t key, const PicInfo &picture, ViewState *view);

// Reads keys until Escape, then clears the screen, restores the palette and
// the saved text mode and closes the screen device; returns the exit
// status 0. The caller releases the picture.
int ViewLoop(const PicInfo &picture, ViewState *view, const VIOMODEINFO &savedTextMode);
