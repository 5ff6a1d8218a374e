// Drawing the scan-out in a terminal: where the picture goes (the largest
// size that fits the terminal with the picture's aspect kept) and, with
// libchafa, the escape output that draws it as kitty or iTerm2 images,
// sixels or coloured symbols.
#pragma once

#include <cstdint>
#include <string>

enum TerminalPictureMode : uint8_t {
    TerminalSymbols,
    TerminalSixel,
    TerminalKitty,
    TerminalIterm2
};

// The terminal's size in cells and the pixel size of one cell.
struct TerminalGeometry {
    int columns, rows;
    int cellWidth, cellHeight;
};

// Where the picture is drawn, in cells counted from 0 at the top left.
struct TerminalPlacement {
    int left, top, columns, rows;
};

constexpr int DefaultCellWidth = 10, DefaultCellHeight = 20;

// Geometry from what TIOCGWINSZ reports; the cell size comes from the pixel
// size where the terminal gives one, else 10 x 20.
TerminalGeometry TerminalGeometryFrom(int columns, int rows, int pixelWidth, int pixelHeight);

// The largest placement of a width x height picture (square pixels) that
// fits the terminal, centred. Images leave the last row free so that the
// terminal never scrolls under them. All zero for an empty picture or
// terminal.
TerminalPlacement FitPictureToTerminal(int width, int height, const TerminalGeometry &terminal,
                                       TerminalPictureMode mode);

// Reads TESSALY_TERMINAL_MODE's values: kitty, sixel, iterm2, symbols.
bool ParseTerminalMode(const char *text, TerminalPictureMode *mode);

// Whether libchafa, which draws, can be loaded (it is, on the first call);
// why not in *error.
bool TerminalDrawingLoads(std::string *error);

// Picks the mode once: TESSALY_TERMINAL_MODE when set, else the best mode
// the terminal (as the environment describes it) offers. Symbols without
// libchafa.
TerminalPictureMode TerminalChosenMode();

// Whether the environment leaves the terminal's colours in doubt: true
// colour is not known, and it is not the Linux console (whose few colours
// are known). The terminal may then be asked.
bool TerminalColoursInDoubt();

// The terminal is known to show true colour: symbols are drawn in it.
void TerminalUseTrueColour();

// Appends to out the bytes that draw the picture (0xAARRGGBB pixels, pitch
// equal to width) in that mode at its placement in the terminal. With clear
// the screen is cleared first (after a resize or a new placement). Symbols
// are sent cell by cell: after a frame drawn here at the same placement,
// only the cells that differ from it; the whole picture after a clear, a
// new placement or colours, or TerminalForgetShownCells. Images are sent
// whole. False without libchafa.
bool TerminalDrawFrame(const uint32_t *pixels, int width, int height,
                       const TerminalGeometry &terminal, TerminalPictureMode mode, bool clear,
                       std::string *out);

// The screen may no longer show what was drawn (a write that failed, another
// program's output): the next frame is sent whole.
void TerminalForgetShownCells();

// The same, and the next frame's cells are worked out anew, every one.
void TerminalForgetCells();

// Releases what the drawing keeps between frames.
void TerminalDrawRelease();
