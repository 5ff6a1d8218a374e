#include "platform/host/terminal_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef TESSALY_HAVE_CHAFA
#include "platform/host/area_scale.h"
#include "platform/host/chafa_library.h"
extern char **environ;
#endif

TerminalGeometry TerminalGeometryFrom(int columns, int rows, int pixelWidth, int pixelHeight) {
    TerminalGeometry g{std::max(columns, 0), std::max(rows, 0), DefaultCellWidth,
                       DefaultCellHeight};
    // Both pixel sizes or neither: half a report would distort the picture.
    if (g.columns > 0 && g.rows > 0 && pixelWidth >= g.columns && pixelHeight >= g.rows) {
        g.cellWidth = pixelWidth / g.columns;
        g.cellHeight = pixelHeight / g.rows;
    }
    return g;
}

TerminalPlacement FitPictureToTerminal(int width, int height, const TerminalGeometry &terminal,
                                       TerminalPictureMode mode) {
    int rows = terminal.rows;
    // An image that reaches the last row can make the terminal scroll.
    if (mode != TerminalSymbols && rows > 1) --rows;
    if (width <= 0 || height <= 0 || terminal.columns <= 0 || rows <= 0 ||
        terminal.cellWidth <= 0 || terminal.cellHeight <= 0)
        return {0, 0, 0, 0};
    double roomWidth = double(terminal.columns) * terminal.cellWidth;
    double roomHeight = double(rows) * terminal.cellHeight;
    double scale = std::min(roomWidth / width, roomHeight / height);
    int columns = int(std::lround(width * scale / terminal.cellWidth));
    int used = int(std::lround(height * scale / terminal.cellHeight));
    columns = std::clamp(columns, 1, terminal.columns);
    used = std::clamp(used, 1, rows);
    return {(terminal.columns - columns) / 2, (rows - used) / 2, columns, used};
}

bool ParseTerminalMode(const char *text, TerminalPictureMode *mode) {
    static const struct {
        const char *name;
        TerminalPictureMode mode;
    } names[] = {{"symbols", TerminalSymbols},
                 {"sixel", TerminalSixel},
                 {"kitty", TerminalKitty},
                 {"iterm2", TerminalIterm2}};
    if (!text) return false;
    for (const auto &n : names) {
        if (strcmp(text, n.name) == 0) {
            *mode = n.mode;
            return true;
        }
    }
    return false;
}

#ifndef TESSALY_HAVE_CHAFA

bool TerminalDrawingLoads(std::string *error) {
    *error = "this build draws no pictures in a terminal (it was built without libchafa)";
    return false;
}

TerminalPictureMode TerminalChosenMode() {
    return TerminalSymbols;
}

bool TerminalColoursInDoubt() {
    return false;
}

void TerminalUseTrueColour() {}

bool TerminalDrawFrame(const uint32_t *, int, int, const TerminalGeometry &, TerminalPictureMode,
                       bool, std::string *) {
    return false;
}

void TerminalForgetShownCells() {}

void TerminalForgetCells() {}

void TerminalDrawRelease() {}

#else

namespace {

// One cell of symbols: its glyph and the pens of its foreground and
// background as the canvas holds them (colours 0xRRGGBB in true colour,
// palette indices otherwise; -1 for the terminal's default).
struct SymbolCell {
    uint32_t glyph;
    int32_t foreground, background;
    bool operator==(const SymbolCell &) const = default;
};

// A canvas for one size of tile.
struct TileCanvas {
    int columns, rows;
    ChafaCanvas *canvas;
};

// Small tiles: an animation's change costs little more than the cells it
// touches, and a tile is drawn in one thread (chafa's threads cost more
// than they save on a tile).
constexpr int TileColumns = 8, TileRows = 2;

// What the terminal offers is detected once for the process, and the canvas
// is kept from frame to frame: the display draws through here on calls that
// carry no context. TerminalDrawRelease frees the canvas.
struct ChafaDrawing {
    const ChafaLibrary *lib = nullptr; // loaded at the first look; null when it cannot be

    // The terminal, as the environment describes it.
    bool detected = false;
    TerminalPictureMode bestMode = TerminalSymbols;
    ChafaTermInfo *termInfo = nullptr;
    ChafaCanvasMode colourMode = CHAFA_CANVAS_MODE_TRUECOLOR;
    bool fewGlyphs = false; // the Linux console's fonts have few block glyphs

    // The canvas is kept while size, cells and mode stay the same.
    ChafaCanvas *canvas = nullptr;
    int canvasColumns = 0, canvasRows = 0, canvasCellWidth = 0, canvasCellHeight = 0;
    TerminalPictureMode canvasMode = TerminalSymbols;

    // Symbols in many colours are worked out tile by tile, from the picture
    // scaled by area to the canvas's own pixels (8 x 8 a cell), each tile on
    // its own: a tile whose source pixels did not change keeps its cells, so
    // that a small change of the picture costs a few tiles.
    TileCanvas tiles[4] = {}; // by size: whole tiles and the cut ones at the edges
    std::vector<uint32_t> tilePixels;
    std::vector<uint32_t> source; // the picture `cells` were worked out from
    int sourceWidth = 0, sourceHeight = 0;
    AreaScaleAxis columnScale, rowScale;
    bool cellsValid = false;
    TerminalPlacement cellsAt{0, 0, 0, 0};
    std::vector<SymbolCell> cells; // the picture's cells at cellsAt

    // The symbol cells on the terminal, as last sent, at their placement;
    // empty when the screen holds something else (nothing drawn yet, a
    // clear, an image). The next frame sends only the cells that differ.
    std::vector<SymbolCell> shown;
    TerminalPlacement shownAt{0, 0, 0, 0};
};

// The drawing state of the one terminal screen, kept between frames.
ChafaDrawing Chafa;

bool EnvironmentSays(const char *name, const char *a, const char *b) {
    const char *value = getenv(name);
    return value && (strcmp(value, a) == 0 || strcmp(value, b) == 0);
}

// What the terminal offers, as far as the environment tells (chafa asks the
// terminal nothing). Forced modes get the sequences from chafa's fallback.
void Detect() {
    Chafa.detected = true;
    Chafa.lib = LoadChafa(nullptr);
    if (!Chafa.lib) return; // symbols, and nothing drawn
    ChafaTermDb *db = Chafa.lib->chafa_term_db_get_default();
    Chafa.termInfo = Chafa.lib->chafa_term_db_detect(db, environ);
    if (Chafa.lib->chafa_term_info_have_seq(Chafa.termInfo,
                                            CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        Chafa.bestMode = TerminalKitty;
    else if (Chafa.lib->chafa_term_info_have_seq(Chafa.termInfo, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        Chafa.bestMode = TerminalSixel;
    else if (Chafa.lib->chafa_term_info_have_seq(Chafa.termInfo, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
        Chafa.bestMode = TerminalIterm2;

    Chafa.fewGlyphs = EnvironmentSays("TERM", "linux", "linux-16color");
    if (Chafa.lib->chafa_term_info_have_seq(Chafa.termInfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT) ||
        EnvironmentSays("COLORTERM", "truecolor", "24bit"))
        Chafa.colourMode = CHAFA_CANVAS_MODE_TRUECOLOR;
    else if (Chafa.lib->chafa_term_info_have_seq(Chafa.termInfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        Chafa.colourMode = CHAFA_CANVAS_MODE_INDEXED_256;
    else if (Chafa.fewGlyphs)
        Chafa.colourMode = CHAFA_CANVAS_MODE_INDEXED_16_8;
    else if (Chafa.lib->chafa_term_info_have_seq(Chafa.termInfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
        Chafa.colourMode = CHAFA_CANVAS_MODE_INDEXED_16;

    ChafaTermInfo *fallback = Chafa.lib->chafa_term_db_get_fallback_info(db);
    Chafa.lib->chafa_term_info_supplement(Chafa.termInfo, fallback);
    Chafa.lib->chafa_term_info_unref(fallback);
    if (!Chafa.lib->chafa_term_info_have_seq(Chafa.termInfo, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
        gchar program[] = "TERM_PROGRAM=iTerm.app";
        gchar *iterm[] = {program, nullptr};
        ChafaTermInfo *images = Chafa.lib->chafa_term_db_detect(db, iterm);
        Chafa.lib->chafa_term_info_supplement(Chafa.termInfo, images);
        Chafa.lib->chafa_term_info_unref(images);
    }
}

ChafaPixelMode PixelModeOf(TerminalPictureMode mode) {
    switch (mode) {
    case TerminalSixel: return CHAFA_PIXEL_MODE_SIXELS;
    case TerminalKitty: return CHAFA_PIXEL_MODE_KITTY;
    case TerminalIterm2: return CHAFA_PIXEL_MODE_ITERM2;
    case TerminalSymbols: break;
    }
    return CHAFA_PIXEL_MODE_SYMBOLS;
}

// Whether chafa adjusts the picture as a whole before it picks symbols (for
// few colours): the picture cannot then be worked out tile by tile.
bool Preprocessed(TerminalPictureMode mode) {
    return mode == TerminalSymbols && Chafa.colourMode != CHAFA_CANVAS_MODE_TRUECOLOR &&
           Chafa.colourMode != CHAFA_CANVAS_MODE_INDEXED_256;
}

void ReleaseCanvas() {
    if (Chafa.canvas) Chafa.lib->chafa_canvas_unref(Chafa.canvas);
    Chafa.canvas = nullptr;
    for (TileCanvas &tile : Chafa.tiles) {
        if (tile.canvas) Chafa.lib->chafa_canvas_unref(tile.canvas);
        tile = {};
    }
    // Worked out and drawn in other colours: nothing to compare with.
    Chafa.cellsValid = false;
    Chafa.shown.clear();
}

// Symbols as chafa's own defaults for a colour terminal choose them: block,
// border and space glyphs, none wide or inverted.
ChafaCanvas *NewCanvas(int columns, int rows, const TerminalGeometry &g, TerminalPictureMode mode) {
    ChafaCanvasConfig *config = Chafa.lib->chafa_canvas_config_new();
    Chafa.lib->chafa_canvas_config_set_geometry(config, columns, rows);
    Chafa.lib->chafa_canvas_config_set_cell_geometry(config, g.cellWidth, g.cellHeight);
    Chafa.lib->chafa_canvas_config_set_pixel_mode(config, PixelModeOf(mode));
    Chafa.lib->chafa_canvas_config_set_canvas_mode(
        config, mode == TerminalSymbols ? Chafa.colourMode : CHAFA_CANVAS_MODE_TRUECOLOR);
    ChafaSymbolMap *symbols = Chafa.lib->chafa_symbol_map_new();
    if (Chafa.fewGlyphs) {
        Chafa.lib->chafa_symbol_map_add_by_tags(
            symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SOLID |
                                                  CHAFA_SYMBOL_TAG_SPACE));
    } else {
        Chafa.lib->chafa_symbol_map_add_by_tags(
            symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                  CHAFA_SYMBOL_TAG_SPACE));
    }
    Chafa.lib->chafa_symbol_map_remove_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
    Chafa.lib->chafa_canvas_config_set_symbol_map(config, symbols);
    Chafa.lib->chafa_symbol_map_unref(symbols);
    Chafa.lib->chafa_canvas_config_set_work_factor(config, 0.5f);
    // Preprocessing helps only where few colours are available.
    Chafa.lib->chafa_canvas_config_set_preprocessing_enabled(config, Preprocessed(mode));
    Chafa.lib->chafa_canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_ALL);
    ChafaCanvas *canvas = Chafa.lib->chafa_canvas_new(config);
    Chafa.lib->chafa_canvas_config_unref(config);
    return canvas;
}

// The canvas of the whole picture, kept while size, cells and mode stay.
ChafaCanvas *CanvasFor(const TerminalPlacement &p, const TerminalGeometry &g,
                       TerminalPictureMode mode) {
    if (Chafa.canvas && Chafa.canvasColumns == p.columns && Chafa.canvasRows == p.rows &&
        Chafa.canvasCellWidth == g.cellWidth && Chafa.canvasCellHeight == g.cellHeight &&
        Chafa.canvasMode == mode)
        return Chafa.canvas;
    ReleaseCanvas();
    Chafa.canvas = NewCanvas(p.columns, p.rows, g, mode);
    Chafa.canvasColumns = p.columns;
    Chafa.canvasRows = p.rows;
    Chafa.canvasCellWidth = g.cellWidth;
    Chafa.canvasCellHeight = g.cellHeight;
    Chafa.canvasMode = mode;
    return Chafa.canvas;
}

void MoveTo(std::string *out, int row, int column) {
    char text[32];
    snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
    *out += text;
}

void AppendUtf8(std::string *out, uint32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        *out += static_cast<char>(0xF0 | c >> 18);
        *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += ' ';
    }
}

// The sequence that sets one pen, or both in one (fewer bytes), in the
// terminal's own form for the canvas's colours; the default colour for a
// pen of -1.
void AppendPens(std::string *out, const int32_t *foreground, const int32_t *background) {
    if (foreground && background && (*foreground < 0 || *background < 0)) {
        AppendPens(out, foreground, nullptr);
        AppendPens(out, nullptr, background);
        return;
    }
    if ((foreground && *foreground < 0) || (background && *background < 0)) {
        *out += foreground ? "\x1b[39m" : "\x1b[49m";
        return;
    }
    const ChafaLibrary &l = *Chafa.lib;
    ChafaTermInfo *t = Chafa.termInfo;
    gchar sequence[CHAFA_TERM_SEQ_LENGTH_MAX];
    gchar *end = sequence;
    const int32_t fg = foreground ? *foreground : 0, bg = background ? *background : 0;
    switch (Chafa.colourMode) {
    case CHAFA_CANVAS_MODE_TRUECOLOR: {
        const auto fr = static_cast<guint8>(fg >> 16), fgr = static_cast<guint8>(fg >> 8),
                   fb = static_cast<guint8>(fg);
        const auto br = static_cast<guint8>(bg >> 16), bgr = static_cast<guint8>(bg >> 8),
                   bb = static_cast<guint8>(bg);
        end = !background ? l.chafa_term_info_emit_set_color_fg_direct(t, end, fr, fgr, fb)
              : !foreground
                  ? l.chafa_term_info_emit_set_color_bg_direct(t, end, br, bgr, bb)
                  : l.chafa_term_info_emit_set_color_fgbg_direct(t, end, fr, fgr, fb, br, bgr, bb);
        break;
    }
    case CHAFA_CANVAS_MODE_INDEXED_256:
    case CHAFA_CANVAS_MODE_INDEXED_240: {
        const auto f = static_cast<guint8>(fg), b = static_cast<guint8>(bg);
        end = !background   ? l.chafa_term_info_emit_set_color_fg_256(t, end, f)
              : !foreground ? l.chafa_term_info_emit_set_color_bg_256(t, end, b)
                            : l.chafa_term_info_emit_set_color_fgbg_256(t, end, f, b);
        break;
    }
    default: {
        const auto f = static_cast<guint8>(fg & 15), b = static_cast<guint8>(bg & 15);
        end = !background   ? l.chafa_term_info_emit_set_color_fg_16(t, end, f)
              : !foreground ? l.chafa_term_info_emit_set_color_bg_16(t, end, b)
                            : l.chafa_term_info_emit_set_color_fgbg_16(t, end, f, b);
        break;
    }
    }
    out->append(sequence, static_cast<size_t>(end - sequence));
}

constexpr uint32_t FullBlock = 0x2588;

// Reads a canvas's columns x rows cells into Chafa.cells at column x, row y.
void ReadCells(ChafaCanvas *c, int columns, int rows, int x, int y) {
    const size_t pitch = static_cast<size_t>(Chafa.cellsAt.columns);
    const bool fewBackgrounds = Chafa.colourMode == CHAFA_CANVAS_MODE_INDEXED_16_8 ||
                                Chafa.colourMode == CHAFA_CANVAS_MODE_INDEXED_8;
    for (int row = 0; row < rows; ++row) {
        SymbolCell *cell = Chafa.cells.data() + (static_cast<size_t>(y) + row) * pitch + x;
        for (int column = 0; column < columns; ++column, ++cell) {
            gint fg = -1, bg = -1;
            Chafa.lib->chafa_canvas_get_raw_colors_at(c, column, row, &fg, &bg);
            uint32_t glyph = Chafa.lib->chafa_canvas_get_char_at(c, column, row);
            // A space shows only its background, a full block only its
            // foreground: the other pen is left out of the comparison. A
            // cell of one colour is a space where the background can take
            // any colour (one pen and one byte).
            if (glyph == ' ') fg = bg;
            if (glyph == FullBlock) bg = fg;
            if (fg == bg && !fewBackgrounds) glyph = ' ';
            *cell = {glyph, fg, bg};
        }
    }
}

// 0xAARRGGBB words lie in memory as B, G, R, A on a little-endian machine.
constexpr ChafaPixelType PixelType = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                                         ? CHAFA_PIXEL_BGRA8_UNASSOCIATED
                                         : CHAFA_PIXEL_ARGB8_UNASSOCIATED;

ChafaCanvas *TileCanvasFor(int columns, int rows, const TerminalGeometry &g) {
    for (const TileCanvas &tile : Chafa.tiles)
        if (tile.canvas && tile.columns == columns && tile.rows == rows) return tile.canvas;
    for (TileCanvas &tile : Chafa.tiles) {
        if (tile.canvas) continue;
        tile = {columns, rows, NewCanvas(columns, rows, g, TerminalSymbols)};
        return tile.canvas;
    }
    return nullptr; // four sizes at most: whole, cut at the right, at the bottom, both
}

// Whether any source pixel of columns [x0, x1) and rows [y0, y1) differs
// from the picture the cells were worked out from.
bool SourceChanged(const uint32_t *pixels, int width, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const size_t at = static_cast<size_t>(y) * width + x0;
        if (memcmp(pixels + at, Chafa.source.data() + at, (x1 - x0) * sizeof(uint32_t)) != 0)
            return true;
    }
    return false;
}

// Works out the cells of the tiles whose source pixels changed (all of
// them with `all`) into Chafa.cells. False when chafa cannot make a canvas.
bool DrawChangedTiles(const uint32_t *pixels, int width, const TerminalPlacement &p,
                      const TerminalGeometry &g, bool all) {
    constexpr int Cell = CHAFA_SYMBOL_WIDTH_PIXELS;
    for (int y = 0; y < p.rows; y += TileRows) {
        const int rows = std::min(TileRows, p.rows - y);
        int y0, y1;
        AreaScaleSourceSpan(Chafa.rowScale, y * Cell, (y + rows) * Cell, &y0, &y1);
        for (int x = 0; x < p.columns; x += TileColumns) {
            const int columns = std::min(TileColumns, p.columns - x);
            int x0, x1;
            AreaScaleSourceSpan(Chafa.columnScale, x * Cell, (x + columns) * Cell, &x0, &x1);
            if (!all && !SourceChanged(pixels, width, x0, x1, y0, y1)) continue;
            ChafaCanvas *c = TileCanvasFor(columns, rows, g);
            if (!c) return false;
            AreaScaleRegion(pixels, width, Chafa.columnScale, Chafa.rowScale, x * Cell, y * Cell,
                            columns * Cell, rows * Cell, Chafa.tilePixels.data(), columns * Cell);
            Chafa.lib->chafa_canvas_draw_all_pixels(
                c, PixelType, reinterpret_cast<const guint8 *>(Chafa.tilePixels.data()),
                columns * Cell, rows * Cell, columns * Cell * 4);
            ReadCells(c, columns, rows, x, y);
        }
    }
    return true;
}

// Brings Chafa.cells up to the picture at placement p: every tile after a
// change of placement, size or colours, else the tiles whose source pixels
// changed. False when chafa cannot make a canvas.
bool UpdateCellsByTiles(const uint32_t *pixels, int width, int height, const TerminalPlacement &p,
                        const TerminalGeometry &g) {
    const bool all = !Chafa.cellsValid || Chafa.cellsAt.columns != p.columns ||
                     Chafa.cellsAt.rows != p.rows || Chafa.sourceWidth != width ||
                     Chafa.sourceHeight != height;
    constexpr int Cell = CHAFA_SYMBOL_WIDTH_PIXELS;
    static_assert(CHAFA_SYMBOL_WIDTH_PIXELS == CHAFA_SYMBOL_HEIGHT_PIXELS);
    if (all) {
        Chafa.columnScale = AreaScaleAxisFor(width, p.columns * Cell);
        Chafa.rowScale = AreaScaleAxisFor(height, p.rows * Cell);
        Chafa.cells.assign(static_cast<size_t>(p.columns) * p.rows, SymbolCell{' ', -1, -1});
        Chafa.tilePixels.resize(size_t{TileColumns} * TileRows * Cell * Cell);
    }
    Chafa.cellsValid = false;
    Chafa.cellsAt = p;
    Chafa.lib->chafa_set_n_threads(1);
    const bool drawn = DrawChangedTiles(pixels, width, p, g, all);
    Chafa.lib->chafa_set_n_threads(-1); // as many as chafa sees fit, for whole canvases
    if (!drawn) return false;
    Chafa.source.assign(pixels, pixels + static_cast<size_t>(width) * height);
    Chafa.sourceWidth = width;
    Chafa.sourceHeight = height;
    Chafa.cellsValid = true;
    return true;
}

// The same for few colours, which chafa adjusts over the whole picture: the
// whole canvas, every time.
bool UpdateCellsWhole(const uint32_t *pixels, int width, int height, const TerminalPlacement &p,
                      const TerminalGeometry &g) {
    ChafaCanvas *c = CanvasFor(p, g, TerminalSymbols);
    if (!c) return false;
    Chafa.lib->chafa_canvas_draw_all_pixels(c, PixelType, reinterpret_cast<const guint8 *>(pixels),
                                            width, height, width * 4);
    Chafa.cellsAt = p;
    Chafa.cells.resize(static_cast<size_t>(p.columns) * p.rows);
    ReadCells(c, p.columns, p.rows, 0, 0);
    Chafa.cellsValid = false; // not kept tile by tile
    return true;
}

// A gap of unchanged cells is stepped over by a cursor move (about 8
// bytes) unless it is a single cell in the pens already set (a glyph of 1
// to 3 bytes).
bool GapWorthSending(const SymbolCell *row, int from, int to, bool penKnown, int32_t foreground,
                     int32_t background) {
    return to - from == 1 && penKnown && row[from].foreground == foreground &&
           row[from].background == background;
}

// The bytes that bring the terminal from the cells shown to the new ones:
// every cell when nothing comparable is shown, else the changed cells, in
// runs placed by the cursor. A pen is set only where it changes.
void AppendCells(const TerminalPlacement &p, const SymbolCell *cells, const SymbolCell *shown,
                 std::string *out) {
    int32_t foreground = 0, background = 0;
    bool foregroundKnown = false, backgroundKnown = false;
    for (int y = 0; y < p.rows; ++y) {
        const SymbolCell *row = cells + static_cast<size_t>(y) * p.columns;
        const SymbolCell *before = shown ? shown + static_cast<size_t>(y) * p.columns : nullptr;
        int cursor = -1; // the column the cursor is at in this row; -1 elsewhere
        for (int x = 0; x < p.columns; ++x) {
            if (before && row[x] == before[x]) continue;
            if (cursor < 0 ||
                (cursor < x && !GapWorthSending(row, cursor, x, foregroundKnown && backgroundKnown,
                                                foreground, background))) {
                MoveTo(out, p.top + y, p.left + x);
                cursor = x;
            }
            for (; cursor <= x; ++cursor) {
                const SymbolCell &cell = row[cursor];
                // A pen that the glyph does not show is left as it is.
                const bool setForeground =
                    cell.glyph != ' ' && (!foregroundKnown || cell.foreground != foreground);
                const bool setBackground =
                    cell.glyph != FullBlock && (!backgroundKnown || cell.background != background);
                if (setForeground || setBackground)
                    AppendPens(out, setForeground ? &cell.foreground : nullptr,
                               setBackground ? &cell.background : nullptr);
                if (setForeground) {
                    foreground = cell.foreground;
                    foregroundKnown = true;
                }
                if (setBackground) {
                    background = cell.background;
                    backgroundKnown = true;
                }
                AppendUtf8(out, cell.glyph);
            }
        }
    }
}

} // namespace

bool TerminalDrawingLoads(std::string *error) {
    return LoadChafa(error) != nullptr;
}

TerminalPictureMode TerminalChosenMode() {
    if (!Chafa.detected) Detect();
    TerminalPictureMode forced;
    if (ParseTerminalMode(getenv("TESSALY_TERMINAL_MODE"), &forced)) return forced;
    return Chafa.bestMode;
}

bool TerminalColoursInDoubt() {
    if (!Chafa.detected) Detect();
    return Chafa.colourMode != CHAFA_CANVAS_MODE_TRUECOLOR && !Chafa.fewGlyphs;
}

void TerminalUseTrueColour() {
    if (!Chafa.detected) Detect();
    if (Chafa.colourMode == CHAFA_CANVAS_MODE_TRUECOLOR) return;
    Chafa.colourMode = CHAFA_CANVAS_MODE_TRUECOLOR;
    ReleaseCanvas(); // made for the colours believed before
}

bool TerminalDrawFrame(const uint32_t *pixels, int width, int height,
                       const TerminalGeometry &terminal, TerminalPictureMode mode, bool clear,
                       std::string *out) {
    if (!Chafa.detected) Detect();
    TerminalPlacement p = FitPictureToTerminal(width, height, terminal, mode);
    if (clear) {
        *out += "\x1b[0m\x1b[2J";
        Chafa.shown.clear();
    }
    // Kitty keeps every image it was sent: the previous one goes first.
    if (mode == TerminalKitty) *out += "\x1b_Ga=d,d=A\x1b\\";
    if (p.columns == 0 || !pixels) return true;
    if (!Chafa.lib) return false;
    if (mode == TerminalSymbols) {
        // Symbols are sent cell by cell: only those that changed since the
        // last frame, where that frame is on the screen at the same place.
        const bool updated = Preprocessed(mode)
                                 ? UpdateCellsWhole(pixels, width, height, p, terminal)
                                 : UpdateCellsByTiles(pixels, width, height, p, terminal);
        if (!updated) return false;
        const bool comparable = Chafa.shown.size() == Chafa.cells.size() &&
                                Chafa.shownAt.left == p.left && Chafa.shownAt.top == p.top &&
                                Chafa.shownAt.columns == p.columns && Chafa.shownAt.rows == p.rows;
        AppendCells(p, Chafa.cells.data(), comparable ? Chafa.shown.data() : nullptr, out);
        Chafa.shown = Chafa.cells;
        Chafa.shownAt = p;
    } else {
        ChafaCanvas *c = CanvasFor(p, terminal, mode);
        if (!c) return false;
        Chafa.lib->chafa_canvas_draw_all_pixels(
            c, PixelType, reinterpret_cast<const guint8 *>(pixels), width, height, width * 4);
        GString *printed = Chafa.lib->chafa_canvas_print(c, Chafa.termInfo);
        MoveTo(out, p.top, p.left);
        out->append(printed->str, printed->len);
        Chafa.lib->g_string_free(printed, TRUE);
        Chafa.shown.clear();
    }
    *out += "\x1b[0m";
    return true;
}

void TerminalForgetShownCells() {
    Chafa.shown.clear();
}

void TerminalForgetCells() {
    Chafa.shown.clear();
    Chafa.cellsValid = false;
}

void TerminalDrawRelease() {
    ReleaseCanvas();
}

#endif
