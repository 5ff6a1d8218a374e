/*
 * Sends each display request to one of three backends: SDL, the terminal, or none. Calls that
 * depend on the backend ask ActiveDisplay, which picks it on first use and keeps it for the rest
 * of the process. Without SDL, SIGINT and SIGTERM are counted by a handler once a graphics mode is
 * set, and TakeEscapeSignal hands them out one at a time. Screenshots bypass the backends and scan
 * out the card's memory, so they need no display.
 */
#include "platform/display.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/adapter.h"
#include "platform/clock.h"
#include "platform/display_backends.h"
#include "platform/keyboard.h"

namespace {

bool chosen = false;
DisplayKind kind = DisplayNone;
uint32_t lastPoll = 0;
volatile sig_atomic_t escapeSignals = 0;

// A backend asked for by name but not available gives none, not the other one. An unset or unknown
// setting falls through to the automatic order: SDL first, then the terminal if standard output is
// one.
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

void OnEscapeSignal(int) {
    escapeSignals = escapeSignals + 1;
}

} // namespace

DisplayKind ActiveDisplay() {
    if (!chosen) {
        kind = Choose();
        chosen = true;
    }
    return kind;
}

void DisplaySetTitle(const char *fileName) {
    if (ActiveDisplay() == DisplaySdl) SdlSetTitle(fileName);
}

void DisplayModeChanged() {
    switch (ActiveDisplay()) {
    case DisplaySdl:
        SdlModeChanged();
        break;
    case DisplayTerminal:
        TerminalModeChanged();
        break;
    case DisplayNone:
        break;
    }
    if (Adapter.mode.graphics) InstallEscapeSignals();
}

void DisplayPresent() {
    switch (ActiveDisplay()) {
    case DisplaySdl:
        SdlPresent(false);
        break;
    case DisplayTerminal:
        TerminalPresent(false);
        break;
    case DisplayNone:
        break;
    }
}

void DisplayPoll() {
    uint32_t now = MillisecondCounter();
    // Unsigned subtraction keeps this right when the counter wraps: with lastPoll 4294967290 and
    // now 5 the difference is 11, so no refresh yet. Only presenting is held to this pace; the
    // pumps run on every poll.
    bool refresh = now - lastPoll >= 16;
    if (refresh) lastPoll = now;
    switch (ActiveDisplay()) {
    case DisplaySdl:
        SdlPump(false);
        if (refresh) SdlPresent(false);
        break;
    case DisplayTerminal:
        TerminalPump(false);
        if (refresh) TerminalPresent(false);
        break;
    case DisplayNone:
        NoneRunScript(false);
        break;
    }
}

void DisplayWaitKey() {
    switch (ActiveDisplay()) {
    case DisplaySdl:
        // Present before the waiting pump, so that what was drawn last is handed over before the
        // program waits for a key.
        SdlPresent(false);
        SdlPump(true);
        break;
    case DisplayTerminal:
        TerminalPresent(false);
        TerminalPump(true);
        break;
    case DisplayNone:
        NoneRunScript(true);
        break;
    }
}

void DisplayBeep(uint32_t frequency, uint32_t milliseconds) {
    // When SDL cannot sound the tone, control falls through to the terminal bell, which has no
    // pitch or length.
    if (ActiveDisplay() == DisplaySdl && SdlBeep(frequency, milliseconds)) return;
    if (ActiveDisplay() == DisplayNone) return; // scripted runs stay quiet
    if (write(STDERR_FILENO, "\a", 1) < 0) {    /* nothing to do without a terminal */
    }
}

void InstallEscapeSignals() {
    static bool installed = false;
    if (installed || ActiveDisplay() == DisplaySdl) return; // SDL reports them as quit events
    struct sigaction action {};
    action.sa_handler = OnEscapeSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    installed = true;
}

bool TakeEscapeSignal() {
    if (escapeSignals == 0) return false;
    escapeSignals = escapeSignals - 1;
    return true;
}

bool WriteScreenShot(const char *path) {
    const AdapterMode &m = Adapter.mode;
    if (!m.graphics) return false;
    std::vector<uint32_t> pixels(size_t{m.width} * m.height);
    AdapterScanOut(pixels.data(), m.width, 0, m.height);
    FILE *out = fopen(path, "wb");
    if (!out) return false;
    // Binary PPM: width, height and the top value 255, then three bytes a pixel in the order red,
    // green, blue.
    fprintf(out, "P6\n%d %d\n255\n", m.width, m.height);
    std::vector<uint8_t> row(size_t{m.width} * 3);
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            uint32_t p = pixels[size_t{m.width} * y + x];
            row[x * 3] = (p >> 16) & 0xFF;
            row[x * 3 + 1] = (p >> 8) & 0xFF;
            row[x * 3 + 2] = p & 0xFF;
        }
        fwrite(row.data(), 1, row.size(), out);
    }
    // fclose writes out what stdio still buffers, so a failure of that last write is reported too.
    return fclose(out) == 0;
}
