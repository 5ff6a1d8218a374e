#pragma once

#include <cstdint>

// From the named file to the first picture on the screen, then the view
// loop; returns the program's exit status. The limit is the highest
// horizontal resolution the user allows.
int RunViewer(const char *fileName, int32_t maxResolution);

// Standard input that held the picture gives way to the terminal, when the
// program has one, so that keys come from it; otherwise it stays as it is.
void TakeKeysFromTerminal();

// The first mode for a picture of this size (before any refusal).
int32_t ChooseFirstMode(int32_t startMode, int32_t width, int32_t height, int32_t maxResolution,
                        bool trueColour);
