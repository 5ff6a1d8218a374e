// The `console` display: the card's scan-out full screen on the Linux
// console, without a display server: through the kernel's display
// controller (a dumb buffer shown on the CRTC) or, where there is none, its
// framebuffer device. Keys come from the virtual terminal in raw mode. The
// console is given back as it was on every way out: its own picture on the
// CRTC, the text mode, the terminal's settings and switching.
#pragma once

#include <cstdint>
#include <string>

// Whether the program runs where the console display belongs: standard
// input is a virtual terminal and no X or Wayland display is named.
bool ConsoleWanted();

// Whether the console has a graphics device at all (a display controller
// or a framebuffer); a console without one needs no word of explanation.
bool ConsoleHasDevice();

// Opens the console's screen for the run, once; false when it cannot be
// used here, with the reason in ConsoleProbeError.
bool ConsoleAvailable();
std::string ConsoleProbeError();

// Takes the console for the first graphics mode and readies it for each
// new one; gives everything back at the text mode.
void ConsoleModeChanged();

// Draws the rows that changed (all of them with force) and reports them.
void ConsolePresent(bool force);

// Takes the terminal's pending keys into the key queue and answers console
// switches; before that waits: without end for waitMs < 0 (until a key),
// at most waitMs milliseconds otherwise.
void ConsolePump(int waitMs);

// A tone from the PC speaker; false where the console plays none.
bool ConsoleBeep(uint32_t frequency, uint32_t milliseconds);
