#include "platform/host/display.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/card/adapter.h"
#include "platform/host/clock.h"
#include "platform/host/display_none.h"
#include "platform/host/display_sdl.h"
#include "platform/host/display_terminal.h"
#include "platform/host/escape_signal.h"

namespace {

// The display is a device of the whole process, chosen once: the video
// services and the key read that reach it are called without a context.
struct DisplayChoice {
    bool chosen = false;
    DisplayKind kind = DisplayNone;
    uint32_t lastPoll = 0; // when a key test last showed the screen
};

DisplayChoice Display;

DisplayKind Choose() {
    const char *setting = getenv("TESSALY_DISPLAY");
    if (setting && strcmp(setting, "none") == 0) return DisplayNone;
    if (setting && strcmp(setting, "terminal") == 0)
        return TerminalAvailable() ? DisplayTerminal : DisplayNone;
    if (setting && strcmp(setting, "sdl") == 0) return SdlAvailable() ? DisplaySdl : DisplayNone;
    if (SdlAvailable()) return DisplaySdl;
    if (isatty(STDOUT_FILENO) && TerminalAvailable()) return DisplayTerminal;
    return DisplayNone;
}

} // namespace

DisplayKind ActiveDisplay() {
    if (!Display.chosen) {
        Display.kind = Choose();
        Display.chosen = true;
    }
    return Display.kind;
}

void DisplaySetTitle(const char *fileName) {
    if (ActiveDisplay() == DisplaySdl) SdlSetTitle(fileName);
}

void DisplayModeChanged() {
    switch (ActiveDisplay()) {
    case DisplaySdl: SdlModeChanged(); break;
    case DisplayTerminal: TerminalModeChanged(); break;
    case DisplayNone: break;
    }
    // SDL reports these signals itself, as quit events.
    if (Adapter.mode.graphics && ActiveDisplay() != DisplaySdl) InstallEscapeSignals();
}

void DisplayPresent() {
    switch (ActiveDisplay()) {
    case DisplaySdl: SdlPresent(false); break;
    case DisplayTerminal: TerminalPresent(false); break;
    case DisplayNone: break;
    }
}

void DisplayPoll() {
    uint32_t now = MillisecondCounter();
    bool refresh = now - Display.lastPoll >= 16;
    if (refresh) Display.lastPoll = now;
    switch (ActiveDisplay()) {
    case DisplaySdl:
        SdlPump(false);
        if (refresh) SdlPresent(false);
        break;
    case DisplayTerminal:
        TerminalPump(false);
        if (refresh) TerminalPresent(false);
        break;
    case DisplayNone: NoneRunScript(false); break;
    }
}

void DisplayWaitKey() {
    switch (ActiveDisplay()) {
    case DisplaySdl:
        SdlPresent(false);
        SdlPump(true);
        break;
    case DisplayTerminal:
        TerminalPresent(false);
        TerminalPump(true);
        break;
    case DisplayNone: NoneRunScript(true); break;
    }
}

void DisplayBeep(uint32_t frequency, uint32_t milliseconds) {
    if (ActiveDisplay() == DisplaySdl && SdlBeep(frequency, milliseconds)) return;
    if (ActiveDisplay() == DisplayNone) return; // scripted runs stay quiet
    if (write(STDERR_FILENO, "\a", 1) < 0) {    /* nothing to do without a terminal */
    }
}
