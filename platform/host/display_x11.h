// The window on X11, the program's own: the same monitor as the `sdl`
// display's window (sized once for the card's largest mode, each mode at
// the largest whole-number scale that fits, centred, black around; F11 and
// Alt+Enter for full screen; closing it counts as Escape), drawn through X
// shared memory without a graphics stack, so that the first picture shows
// as soon as the window is mapped.
#pragma once

#include <cstdint>
#include <string>

// Whether the window can be shown on X11: DISPLAY names a server that
// answers, with a true-colour visual, and SDL_VIDEODRIVER asks SDL for no
// driver of its own. Probed once; the connection stays open for the window.
bool X11Available();

// Why not, once X11Available said so.
std::string X11ProbeError();

// Opens the window at the first graphics mode and readies it for each new
// one; closes it and the connection at the text mode. Shows nothing.
void X11ModeChanged();

// Draws the rows that changed; with force the whole frame.
void X11Present(bool force);

// Takes the window's pending events into the key queue (and SIGINT or
// SIGTERM as Escape); before that waits for an event or a signal: without
// end for waitMs < 0, at most waitMs milliseconds otherwise.
void X11Pump(int waitMs);

void X11SetTitle(const char *title);
