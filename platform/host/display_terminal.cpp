#include "platform/host/display_terminal.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "platform/host/key_codes.h"
#include "platform/host/key_queue.h"
#include "platform/host/terminal_draw.h"
#include "platform/host/terminal_query.h"
#include "platform/host/terminal_tty.h"
#include "platform/host/tty_key_input.h"

namespace {

// How long the terminal has to answer what it can show; the answers of a
// terminal nearby come within milliseconds, and the last one ends the wait.
constexpr int AnswerTimeoutMs = 250;
constexpr char KittyDeleteAll[] = "\x1b_Ga=d,d=A\x1b\\";
constexpr char ClearWholeScreen[] = "\x1b[0m\x1b[H\x1b[2J";

// The terminal is the process's one screen while a graphics mode is shown:
// what was drawn and what was read stay between calls of the video
// services and the key read, none of which carries a context.
struct TerminalScreen {
    TerminalPictureMode pictureMode = TerminalSymbols;
    bool resizeHandlerInstalled = false;
    bool coloursAsked = false; // the terminal was asked what it shows, once

    // The last scan-out, and whether it holds rows not drawn yet.
    std::vector<uint32_t> frame;
    int frameWidth = 0, frameHeight = 0;
    bool undrawn = false;
    bool clearNext = true;
    TerminalGeometry lastGeometry{0, 0, 0, 0};

    // Bytes read from the terminal and not yet turned into keys.
    TtyKeyInput keys;
};

// The one terminal screen (the monitor of the one card), reached by the
// display dispatcher that takes no context.
TerminalScreen Term;

// Set by the SIGWINCH handler, so it stands apart from the record as the one
// type a handler may safely change.
volatile sig_atomic_t Resized = 0;

void OnResize(int) {
    Resized = 1;
}

void InstallResizeHandler() {
    if (Term.resizeHandlerInstalled) return;
    Term.resizeHandlerInstalled = true;
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr); // no SA_RESTART: a waiting poll wakes up
}

TerminalGeometry CurrentGeometry() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return TerminalGeometryFrom(80, 24, 0, 0);
    return TerminalGeometryFrom(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel);
}

bool SameGeometry(const TerminalGeometry &a, const TerminalGeometry &b) {
    return a.columns == b.columns && a.rows == b.rows && a.cellWidth == b.cellWidth &&
           a.cellHeight == b.cellHeight;
}

// Where the environment leaves it in doubt, the terminal itself says
// whether it shows true colour (tmux, screen and many terminals set no
// COLORTERM). Keys typed meanwhile are kept.
void AskColours() {
    if (Term.coloursAsked || Term.pictureMode != TerminalSymbols || !TerminalColoursInDoubt())
        return;
    Term.coloursAsked = true;
    std::string keys;
    const TerminalAnswers answers =
        AskTerminal(STDIN_FILENO, STDOUT_FILENO, AnswerTimeoutMs, &keys);
    if (AnswersShowTrueColour(answers)) TerminalUseTrueColour();
    TtyKeepKeys(&Term.keys, keys.data(), keys.size());
}

// A resize seen between waits redraws the whole picture for the new size.
void RedrawAfterResize() {
    if (Resized) TerminalPresent(true);
}

} // namespace

bool TerminalDrawingBuilt() {
#ifdef TESSALY_HAVE_CHAFA
    return true;
#else
    return false;
#endif
}

bool TerminalAvailable() {
    return TerminalDrawingBuilt() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
           TerminalDrawingLoads(nullptr);
}

void TerminalModeChanged() {
    if (!Adapter.mode.graphics) {
        TtyLeave();
        TerminalDrawRelease();
        Term.frame.clear();
        Term.frameWidth = Term.frameHeight = 0;
        TtyDropKeys(&Term.keys);
        Term.undrawn = false;
        return;
    }
    if (!TtyFullScreen()) {
        Term.pictureMode = TerminalChosenMode();
        // The Linux console has no alternate screen: the picture is wiped.
        const char *term = getenv("TERM");
        bool console = term && strncmp(term, "linux", 5) == 0;
        TtySetLeaveBytes(Term.pictureMode == TerminalKitty ? KittyDeleteAll
                         : console                         ? ClearWholeScreen
                                                           : "");
        if (!TtyEnter(STDIN_FILENO, STDOUT_FILENO, true)) return;
        Term.keys.fd = STDIN_FILENO;
        InstallResizeHandler();
        Resized = 0;
        AskColours();
    }
    // The new mode is shown when it is first drawn, on a cleared screen.
    Term.clearNext = true;
}

void TerminalPresent(bool force) {
    const AdapterMode &m = Adapter.mode;
    if (!TtyFullScreen() || !m.graphics) return;
    if (Term.frameWidth != m.width || Term.frameHeight != m.height) {
        Term.frame.assign(size_t{m.width} * m.height, 0xFF000000u);
        Term.frameWidth = m.width;
        Term.frameHeight = m.height;
        force = true;
    }
    if (Resized) {
        Resized = 0;
        force = true;
    }
    int first = 0, rows = 0;
    AdapterTakeChangedRows(&first, &rows);
    if (force) {
        first = 0;
        rows = Term.frameHeight;
        // The terminal may have lost what it showed: every cell again.
        TerminalForgetCells();
    }
    if (rows > 0) {
        AdapterScanOut(Term.frame.data() + static_cast<size_t>(first) * Term.frameWidth,
                       Term.frameWidth, first, rows);
        Term.undrawn = true;
    }
    // While keys wait, the viewer will change the screen again: catch up
    // with them first rather than draw every step.
    if (!Term.undrawn || (!force && TtyKeysWaiting(Term.keys))) return;
    TerminalGeometry geometry = CurrentGeometry();
    if (!SameGeometry(geometry, Term.lastGeometry)) Term.clearNext = true;
    std::string out;
    out.reserve(size_t{1} << 16);
    TerminalDrawFrame(Term.frame.data(), Term.frameWidth, Term.frameHeight, geometry,
                      Term.pictureMode, Term.clearNext, &out);
    // Cells sent in part leave the screen unknown: the next frame goes whole.
    if (!WriteAllBytes(STDOUT_FILENO, out.data(), out.size())) TerminalForgetShownCells();
    Term.lastGeometry = geometry;
    Term.clearNext = false;
    Term.undrawn = false;
}

void TerminalPump(int waitMs) {
    if (!TtyFullScreen()) {
        // No terminal to read keys from: end rather than wait for ever.
        if (waitMs < 0) {
            uint8_t escape = KeyEscape;
            QueueKeyBytes(&escape, 1);
        }
        return;
    }
    PumpTtyKeys(&Term.keys, waitMs, TtyKeyWatch{RedrawAfterResize, {SIGWINCH}});
}
