// The `terminal` display: the scan-out drawn in the terminal itself (the
// alternate screen) with libchafa, keys read raw from the terminal and
// turned into the PC console's key bytes.
#pragma once

// Whether this build can draw pictures in a terminal at all.
bool TerminalDrawingBuilt();

// Whether this build can draw in a terminal, standard input and output are
// one, and libchafa loads.
bool TerminalAvailable();

// Takes the terminal for a graphics mode (alternate screen, raw keys) or
// gives it back for the text mode.
void TerminalModeChanged();

// Draws the rows that changed; with force the whole frame, even while keys
// are waiting.
void TerminalPresent(bool force);

// Takes the terminal's pending keys (and an interrupt as Escape) into the
// key queue; before that waits: for waitMs < 0 until at least one key byte
// is queued, for waitMs > 0 at most that long for input or a signal.
void TerminalPump(int waitMs);
