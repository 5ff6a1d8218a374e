#pragma once

#include <cstdint>

// From the sniffed file to the first picture on the screen, then the view
// loop; returns the program's exit status.
int RunViewer();

// The first mode for a picture of this size (before any refusal).
int32_t ChooseFirstMode(int32_t startMode, int32_t width, int32_t height, int32_t maxResolution,
                        bool trueColour);
