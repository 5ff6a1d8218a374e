// What a terminal shows, cell by cell, read from the bytes written to it
// or from a tmux capture: for comparing screens drawn in different ways.
#pragma once

#include <string>
#include <vector>

// Each cell as a text: the glyph and the pens it shows (a space only its
// background, a full block only its foreground). Reads cursor moves, screen
// clears, SGR colours and UTF-8 glyphs, as the terminal display and tmux's
// capture write them; a line end starts the next row (a capture's form).
struct VisibleScreen {
    int columns = 0, rows = 0;
    std::vector<std::string> cells;

    VisibleScreen(int c, int r) : columns(c), rows(r), cells(size_t(c) * r, " |default") {}

    void Apply(const std::string &bytes);

    bool operator==(const VisibleScreen &) const = default;
};

// How many cells differ between two screens of the same size.
int DifferingCells(const VisibleScreen &a, const VisibleScreen &b);
