#pragma once

#include "loaders/picinfo.h"
#include "viewer/view_state.h"

// Draws the visible part of the picture, from the view's pan position, at
// the screen's top-left corner.
void RedrawPicture(const PicInfo &picture, const ViewState &view);
