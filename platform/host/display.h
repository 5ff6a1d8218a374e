// The display that shows the adapter's scan-out to a person and delivers
// their keys: `sdl` (a window), `terminal` (pictures drawn in the terminal)
// or `none` (a key script and snapshots, for tests and scripted runs).
#pragma once

#include <cstdint>

enum DisplayKind : uint8_t { DisplayNone, DisplaySdl, DisplayTerminal };

// The display in use, chosen on first use from TESSALY_DISPLAY or from what
// the machine offers.
DisplayKind ActiveDisplay();

// Names the picture, for the window's title.
void DisplaySetTitle(const char *fileName);

// After every successful mode set: a graphics mode opens or resizes the
// display, the text mode closes it and gives the terminal back. While a
// graphics mode is shown, SIGINT and SIGTERM count as the Escape key.
void DisplayModeChanged();

// Shows what changed on the screen now (screen unlock, mode set).
void DisplayPresent();

// Key test: takes pending events into the key queue and shows the screen
// at most once per display refresh.
void DisplayPoll();

// Shows the screen, then waits until the key queue holds a byte.
void DisplayWaitKey();

void DisplayBeep(uint32_t frequency, uint32_t milliseconds);
