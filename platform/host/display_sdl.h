// The `sdl` display: the scan-out in a window (or full screen), scaled by a
// whole number with nearest-neighbour sampling, and the keys of that window.
#pragma once

#include <cstdint>

// Whether SDL reaches a display that someone can see; probed once.
bool SdlAvailable();

// Opens, resizes or (for the text mode) closes the window for the mode in
// force.
void SdlModeChanged();

// Uploads the rows that changed and shows them; with force the whole frame
// is shown even when nothing changed.
void SdlPresent(bool force);

// Takes the window's pending events into the key queue; with wait, waits
// for at least one event first.
void SdlPump(bool wait);

void SdlSetTitle(const char *fileName);

// A tone through SDL audio; false where there is no audio device.
bool SdlBeep(uint32_t frequency, uint32_t milliseconds);
