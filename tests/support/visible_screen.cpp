/*
 * Replays terminal output into a grid of cells, each a string holding a glyph and the colours a
 * viewer could see, so that two outputs can be compared by look and not by bytes. Cursor and
 * colours start afresh with each Apply, while the cells keep what earlier calls drew.
 * DifferingCells then compares the grids cell by cell.
 */
#include "tests/support/visible_screen.h"

#include <algorithm>
#include <cstdlib>

void VisibleScreen::Apply(const std::string &bytes) {
    std::string fg = "default", bg = "default";
    int x = 0, y = 0;
    for (size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            // The first character outside the parameter set is the command letter. A sequence cut
            // off before it ends the replay.
            size_t end = bytes.find_first_not_of("0123456789;:?", i + 2);
            if (end == std::string::npos) return;
            const std::string text = bytes.substr(i + 2, end - i - 2);
            std::vector<std::string> params;
            // Using <= keeps empty parameters: a sequence with no text gives one empty entry,
            // which atoi reads as 0, so a bare m resets the colours.
            for (size_t start = 0; start <= text.size();) {
                size_t semi = text.find(';', start);
                if (semi == std::string::npos) semi = text.size();
                params.push_back(text.substr(start, semi - start));
                start = semi + 1;
            }
            if (bytes[end] == 'H') {
                // Positions count from 1 on the wire and from 0 here: 5;10H gives y = 4, x = 9. A
                // missing number means the first row or column.
                y = params.size() > 0 && !params[0].empty() ? atoi(params[0].c_str()) - 1 : 0;
                x = params.size() > 1 && !params[1].empty() ? atoi(params[1].c_str()) - 1 : 0;
            } else if (bytes[end] == 'J') {
                // Clears everything whatever the parameter. The fill equals what a space on the
                // default background stores, so erased and overwritten cells compare equal.
                std::fill(cells.begin(), cells.end(), " |default");
            } else if (bytes[end] == 'm') {
                for (size_t k = 0; k < params.size(); ++k) {
                    const int v = atoi(params[k].c_str());
                    if (v == 0) fg = bg = "default";
                    if (v == 39) fg = "default";
                    if (v == 49) bg = "default";
                    if ((v == 38 || v == 48) && k + 1 < params.size()) {
                        // Form 2 takes four entries (the 2 and three components), other forms two.
                        // Skipping them stops colour values from being read as codes: in 38;5;0
                        // the final 0 would otherwise reset both colours.
                        const size_t n = params[k + 1] == "2" ? 4 : 2;
                        std::string colour;
                        for (size_t j = k + 1; j <= k + n && j < params.size(); ++j)
                            colour += params[j] + ",";
                        (v == 38 ? fg : bg) = colour;
                        k += n;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        if (bytes[i] == '\n') {
            x = 0;
            ++y;
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the UTF-8 length: 0xE2 starts a three-byte glyph.
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::string glyph = bytes.substr(i, length);
        i += length;
        // Glyphs outside the grid are dropped and x stays put, so long lines do not wrap.
        if (x < 0 || y < 0 || x >= columns || y >= rows) continue;
        // A space shows only its background and a full block only its foreground, so the hidden
        // colour is left out and cannot cause a difference.
        const std::string shown = glyph == " "        ? "|" + bg
                                  : glyph == "\u2588" ? fg + "|"
                                                      : fg + "|" + bg;
        cells[size_t(y) * columns + x] = glyph + shown;
        ++x;
    }
}

int DifferingCells(const VisibleScreen &a, const VisibleScreen &b) {
    if (a.cells.size() != b.cells.size()) return -1;
    int differing = 0;
    for (size_t i = 0; i < a.cells.size(); ++i)
        differing += a.cells[i] != b.cells[i];
    return differing;
}
