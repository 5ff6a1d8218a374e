#include "platform/host/terminal_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef TESSALY_HAVE_CHAFA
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

void TerminalDrawRelease() {}

#else

namespace {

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

void ReleaseCanvas() {
    if (Chafa.canvas) Chafa.lib->chafa_canvas_unref(Chafa.canvas);
    Chafa.canvas = nullptr;
}

// Symbols as chafa's own defaults for a colour terminal choose them: block,
// border and space glyphs, none wide or inverted.
ChafaCanvas *CanvasFor(const TerminalPlacement &p, const TerminalGeometry &g,
                       TerminalPictureMode mode) {
    if (Chafa.canvas && Chafa.canvasColumns == p.columns && Chafa.canvasRows == p.rows &&
        Chafa.canvasCellWidth == g.cellWidth && Chafa.canvasCellHeight == g.cellHeight &&
        Chafa.canvasMode == mode)
        return Chafa.canvas;
    ReleaseCanvas();
    ChafaCanvasConfig *config = Chafa.lib->chafa_canvas_config_new();
    Chafa.lib->chafa_canvas_config_set_geometry(config, p.columns, p.rows);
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
    Chafa.lib->chafa_canvas_config_set_preprocessing_enabled(
        config, mode == TerminalSymbols && Chafa.colourMode != CHAFA_CANVAS_MODE_TRUECOLOR &&
                    Chafa.colourMode != CHAFA_CANVAS_MODE_INDEXED_256);
    Chafa.lib->chafa_canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_ALL);
    Chafa.canvas = Chafa.lib->chafa_canvas_new(config);
    Chafa.lib->chafa_canvas_config_unref(config);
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
    if (clear) *out += "\x1b[0m\x1b[2J";
    // Kitty keeps every image it was sent: the previous one goes first.
    if (mode == TerminalKitty) *out += "\x1b_Ga=d,d=A\x1b\\";
    if (p.columns == 0 || !pixels) return true;
    if (!Chafa.lib) return false;
    ChafaCanvas *c = CanvasFor(p, terminal, mode);
    if (!c) return false;
    // 0xAARRGGBB words lie in memory as B, G, R, A on a little-endian machine.
    const ChafaPixelType type = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                                    ? CHAFA_PIXEL_BGRA8_UNASSOCIATED
                                    : CHAFA_PIXEL_ARGB8_UNASSOCIATED;
    Chafa.lib->chafa_canvas_draw_all_pixels(c, type, reinterpret_cast<const guint8 *>(pixels),
                                            width, height, width * 4);
    GString *printed = Chafa.lib->chafa_canvas_print(c, Chafa.termInfo);
    if (mode == TerminalSymbols) {
        // One line per row, each placed by the cursor so the picture is centred.
        const char *line = printed->str;
        const char *end = printed->str + printed->len;
        for (int row = 0; line < end; ++row) {
            const char *next = static_cast<const char *>(memchr(line, '\n', end - line));
            if (!next) next = end;
            MoveTo(out, p.top + row, p.left);
            out->append(line, next - line);
            line = next + 1;
        }
    } else {
        MoveTo(out, p.top, p.left);
        out->append(printed->str, printed->len);
    }
    Chafa.lib->g_string_free(printed, TRUE);
    *out += "\x1b[0m";
    return true;
}

void TerminalDrawRelease() {
    ReleaseCanvas();
}

#endif
