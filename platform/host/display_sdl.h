// The `sdl` display: the scan-out in a window that stands for a monitor (or
// in full screen), each mode scaled by a whole number with nearest-neighbour
// sampling, and the keys of that window.
#pragma once

#include <cstdint>
#include <string>

// Whether SDL reaches a display that someone can see; probed once, quietly:
// nothing SDL or its drivers say reaches standard error.
bool SdlAvailable();

// Why SDL reaches no display, once SdlAvailable said so.
std::string SdlProbeError();

// Opens the window at the first graphics mode and readies it for each new
// one; closes it at the text mode. Shows nothing.
void SdlModeChanged();

// Uploads the rows that changed and shows them; with force the whole frame
// is shown even when nothing changed.
void SdlPresent(bool force);

// Takes the window's pending events into the key queue; before that waits
// for an event: without end for waitMs < 0, at most waitMs milliseconds
// otherwise.
void SdlPump(int waitMs);

void SdlSetTitle(const char *title);

// A small message box with an OK button (Enter and Escape press it), shown
// through SDL, loaded for it when no SDL window loaded it; returns once the
// box is dismissed. False where SDL or its box cannot be had.
bool SdlShowMessage(const char *title, const char *text);

// A tone through SDL audio, for every window; false where SDL or an audio
// device is missing. SDL is loaded for it when no SDL window loaded it.
bool SdlBeep(uint32_t frequency, uint32_t milliseconds);

// Closes the audio device and lets go of SDL, at the text mode: of the `sdl`
// display, or of a window that beeped.
void SdlRelease();
