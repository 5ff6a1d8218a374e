// The window's title: what is shown and how, so that a person who looks at
// the title bar or a task list learns the picture's size and the mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "loaders/picinfo.h"
#include "viewer/view_state.h"

// "NAME — 840 × 640 — 1024 × 768, 256 colours": the file's own name (its
// last path component, control characters and broken UTF-8 escaped as in
// the messages on standard error), the picture's size, the mode's size and
// colours ("true colour" for 24 bits a pixel), and ", animation" for an
// animation. Without a mode (modeWidth 0) the name alone.
std::string WindowTitle(std::string_view fileName, int32_t pictureWidth, int32_t pictureHeight,
                        int32_t modeWidth, int32_t modeHeight, uint32_t bitsPerPixel,
                        bool animation);

// Hands the title of the picture in the mode in force to the display.
void ShowWindowTitle(const PicInfo &picture, const ViewState &view);
