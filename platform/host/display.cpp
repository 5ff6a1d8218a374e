#include "platform/host/display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "platform/card/trace.h"
#include "platform/host/clock.h"
#include "platform/host/console_access.h"
#include "platform/host/display_console.h"
#include "platform/host/display_none.h"
#include "platform/host/display_sdl.h"
#include "platform/host/display_terminal.h"
#include "platform/host/display_x11.h"
#include "platform/host/escape_signal.h"
#include "platform/host/terminal_draw.h"

namespace {

// The display is a device of the whole process, chosen once: the video
// services and the key read that reach it are called without a context.
struct DisplayChoice {
    bool chosen = false;
    DisplayKind kind = DisplayNone;
    uint32_t lastShown = 0; // when the screen was last shown
};

// The one display of the process: the card's services present to it
// without a context, as they reach the card's state record.
DisplayChoice Display;

// The longest single wait in a display's event wait: signals and a closed
// window are noticed at least this often.
constexpr int32_t WaitSliceMs = 100;

// A display refresh: key tests show the screen at most this often.
constexpr uint32_t RefreshMs = 16;

[[noreturn]] void EndWithOneLine(const std::string &line) {
    fprintf(stderr, "tessaly: %s\n", line.c_str());
    exit(255);
}

// Whether SDL may reach a display worth loading it for: a display server
// named in the environment, a driver asked for, or the Linux console (where
// it draws through KMSDRM). Elsewhere, in a remote shell say, SDL is not
// loaded at all.
bool SdlMayReachADisplay() {
    for (const char *name : {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char *value = getenv(name);
        if (value && *value) return true;
    }
    const char *input = ttyname(STDIN_FILENO);
    return input && IsVirtualConsoleName(input);
}

DisplayKind Choose() {
    const char *setting = getenv("TESSALY_DISPLAY");
    if (!setting || !*setting) {
        // On a virtual terminal without a display server the console is the
        // screen; where its device cannot be used, the terminal is.
        if (ConsoleWanted() && ConsoleHasDevice()) {
            if (ConsoleAvailable()) return DisplayConsole;
            const bool terminal = TerminalAvailable();
            fprintf(stderr, "tessaly: cannot show pictures on the console: %s%s\n",
                    ConsoleProbeError().c_str(),
                    terminal ? "; drawing them in the terminal instead" : "");
            return terminal ? DisplayTerminal : DisplayNone;
        }
        if (X11Available()) return DisplayX11;
        if (SdlMayReachADisplay() && SdlAvailable()) return DisplaySdl;
        if (TerminalAvailable()) return DisplayTerminal;
        return DisplayNone;
    }
    if (strcmp(setting, "none") == 0) return DisplayNone;
    if (strcmp(setting, "sdl") == 0) {
        // The window: the program's own on X11, else SDL's.
        if (X11Available()) return DisplayX11;
        if (!SdlAvailable())
            EndWithOneLine("TESSALY_DISPLAY=sdl, but no display can be opened: " + SdlProbeError());
        return DisplaySdl;
    }
    if (strcmp(setting, "console") == 0) {
        if (!ConsoleAvailable())
            EndWithOneLine("TESSALY_DISPLAY=console, but " + ConsoleProbeError());
        return DisplayConsole;
    }
    if (strcmp(setting, "terminal") == 0) {
        if (!TerminalDrawingBuilt())
            EndWithOneLine("TESSALY_DISPLAY=terminal, but this build draws no pictures in a "
                           "terminal (it was built without libchafa)");
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
            EndWithOneLine("TESSALY_DISPLAY=terminal, but standard input and output are not "
                           "a terminal");
        std::string why;
        if (!TerminalDrawingLoads(&why))
            EndWithOneLine("TESSALY_DISPLAY=terminal, but libchafa cannot be loaded: " + why);
        return DisplayTerminal;
    }
    EndWithOneLine("TESSALY_DISPLAY=" + std::string(setting) +
                   " is not a display; use sdl, console, terminal or none");
}

// The screen is shown now: the moment every display presents, recorded for
// traces that ask for it.
void Shown() {
    Display.lastShown = MillisecondCounter();
    TraceRecord(TraceShow, Adapter.mode.width, Adapter.mode.height);
}

// Shows what changed on the screen, at most once per display refresh. True
// when something is left to show at the next refresh.
bool ShowChangesAtRefresh() {
    if (!AdapterScreenChanged()) return false;
    if (MillisecondCounter() - Display.lastShown < RefreshMs) return true;
    Shown();
    switch (ActiveDisplay()) {
    case DisplaySdl: SdlPresent(false); break;
    case DisplayX11: X11Present(false); break;
    case DisplayTerminal: TerminalPresent(false); break;
    case DisplayConsole: ConsolePresent(false); break;
    case DisplayNone: {
        int first, rows; // nothing is shown: the changes are only taken
        AdapterTakeChangedRows(&first, &rows);
        break;
    }
    }
    return false;
}

} // namespace

DisplayKind ActiveDisplay() {
    if (!Display.chosen) {
        Display.kind = Choose();
        Display.chosen = true;
    }
    return Display.kind;
}

void DisplaySetTitle(const char *title) {
    if (ActiveDisplay() == DisplaySdl) SdlSetTitle(title);
    if (ActiveDisplay() == DisplayX11) X11SetTitle(title);
}

void DisplayShowMessage(const char *text) {
    if (isatty(STDERR_FILENO)) return;
    // Not chosen yet (the usage, before any picture): a display named that
    // is not a window is not chosen for a message, nor is its setting
    // judged here.
    const char *setting = getenv("TESSALY_DISPLAY");
    if (!Display.chosen && setting && *setting && strcmp(setting, "sdl") != 0) return;
    const DisplayKind kind = ActiveDisplay();
    if (kind != DisplaySdl && kind != DisplayX11) return;
    fflush(stdout);
    fflush(stderr);
    SdlShowMessage("tessaly", text);
}

void DisplayModeChanged() {
    switch (ActiveDisplay()) {
    case DisplaySdl: SdlModeChanged(); break;
    case DisplayX11: X11ModeChanged(); break;
    case DisplayTerminal: TerminalModeChanged(); break;
    case DisplayConsole: ConsoleModeChanged(); break;
    case DisplayNone: break;
    }
    // SDL reports these signals itself, as quit events.
    if (Adapter.mode.graphics && ActiveDisplay() != DisplaySdl) InstallEscapeSignals();
}

void DisplayPresent() {
    Shown();
    switch (ActiveDisplay()) {
    case DisplaySdl: SdlPresent(false); break;
    case DisplayX11: X11Present(false); break;
    case DisplayTerminal: TerminalPresent(false); break;
    case DisplayConsole: ConsolePresent(false); break;
    case DisplayNone: break;
    }
}

void DisplayPoll() {
    switch (ActiveDisplay()) {
    case DisplaySdl: SdlPump(0); break;
    case DisplayX11: X11Pump(0); break;
    case DisplayTerminal: TerminalPump(0); break;
    case DisplayConsole: ConsolePump(0); break;
    case DisplayNone: NoneRunScript(false); break;
    }
    if (Adapter.mode.graphics) ShowChangesAtRefresh();
}

void DisplayWaitKey() {
    Shown();
    switch (ActiveDisplay()) {
    case DisplaySdl:
        SdlPresent(false);
        SdlPump(-1);
        break;
    case DisplayX11:
        X11Present(false);
        X11Pump(-1);
        break;
    case DisplayTerminal:
        TerminalPresent(false);
        TerminalPump(-1);
        break;
    case DisplayConsole:
        ConsolePresent(false);
        ConsolePump(-1);
        break;
    case DisplayNone: NoneRunScript(true); break;
    }
}

void DisplayWaitUntil(uint32_t deadline) {
    int32_t left = static_cast<int32_t>(deadline - MillisecondCounter());
    if (left <= 0) return;
    if (left > WaitSliceMs) left = WaitSliceMs;
    if (!Adapter.mode.graphics) {
        // No display is open: nothing but a script brings keys.
        if (ActiveDisplay() == DisplayNone)
            NoneSleep(left);
        else
            SleepMilliseconds(left);
        return;
    }
    // A change not shown yet is shown at the next refresh, not after the
    // whole wait.
    if (ShowChangesAtRefresh()) {
        const int32_t untilRefresh =
            static_cast<int32_t>(Display.lastShown + RefreshMs - MillisecondCounter());
        left = std::clamp(untilRefresh, 1, left);
    }
    switch (ActiveDisplay()) {
    case DisplaySdl: SdlPump(left); break;
    case DisplayX11: X11Pump(left); break;
    case DisplayTerminal: TerminalPump(left); break;
    case DisplayConsole: ConsolePump(left); break;
    case DisplayNone: NoneSleep(left); break;
    }
}

void DisplayBeep(uint32_t frequency, uint32_t milliseconds) {
    // Every window beeps through SDL's audio, loaded for the first tone.
    const DisplayKind kind = ActiveDisplay();
    if ((kind == DisplaySdl || kind == DisplayX11) && SdlBeep(frequency, milliseconds)) return;
    if (kind == DisplayConsole && ConsoleBeep(frequency, milliseconds)) return;
    if (kind == DisplayNone) return;         // scripted runs stay quiet
    if (write(STDERR_FILENO, "\a", 1) < 0) { /* nothing to do without a terminal */
    }
}
