// The display that shows the adapter's scan-out to a person and delivers
// their keys: `sdl` (a window: the program's own on X11, SDL's elsewhere),
// `console` (full screen on the Linux console), `terminal` (pictures drawn
// in the terminal) or `none` (a key script and snapshots, for tests and
// scripted runs). Each display loads its libraries when it is chosen.
#pragma once

#include <cstdint>

enum DisplayKind : uint8_t { DisplayNone, DisplaySdl, DisplayTerminal, DisplayConsole, DisplayX11 };

// The display in use, chosen on first use from TESSALY_DISPLAY or from what
// the machine offers. A TESSALY_DISPLAY that names no display, or a display
// named there that cannot be used here, ends the program at once with one
// line on standard error and status 255. The automatic choice prints
// nothing, but on a virtual terminal whose graphics device cannot be used:
// it says why in one line and draws in the terminal. The viewer's start (DisplaySetTitle, its first
// call here) makes the choice, while the text screen shows and nothing is loaded or open.
DisplayKind ActiveDisplay();

// The window's title, as the caller composed it (UTF-8): shown as it is,
// now and on a window opened later. Other displays have no title.
void DisplaySetTitle(const char *title);

// Where the display is a window and standard error is not a terminal (the
// program was started from a file manager or a menu, and no one reads what
// it writes there), shows text in a small message box as well and returns
// once the box is dismissed; elsewhere does nothing. Called with the text
// mode in force, after the same text went to standard error or output.
void DisplayShowMessage(const char *text);

// After every successful mode set: a graphics mode opens the display or
// readies it for the new mode, the text mode closes it and gives the
// terminal back. Nothing is shown here: the new mode's memory is cleared
// and its first picture is shown when it is drawn. While a graphics mode is
// shown, SIGINT and SIGTERM count as the Escape key.
void DisplayModeChanged();

// Shows what changed on the screen now (screen unlock).
void DisplayPresent();

// Key test: takes pending events into the key queue and shows the screen
// at most once per display refresh.
void DisplayPoll();

// Shows the screen, then waits until the key queue holds a byte.
void DisplayWaitKey();

// Waits in the display's own event wait until something arrives that may
// be a key, or until the millisecond counter reaches deadline (an unsigned
// difference, so the counter's wrap is no stall). May return early; the
// caller tests the keys again.
void DisplayWaitUntil(uint32_t deadline);

void DisplayBeep(uint32_t frequency, uint32_t milliseconds);
