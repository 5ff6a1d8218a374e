#include "platform/host/display_console.h"

#include <cstdio>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "platform/host/console_canvas.h"
#include "platform/host/console_drm.h"
#include "platform/host/console_fbdev.h"
#include "platform/host/console_restore.h"
#include "platform/host/console_vt.h"
#include "platform/host/key_codes.h"
#include "platform/host/key_queue.h"
#include "platform/host/monitor_fit.h"
#include "platform/host/terminal_tty.h"
#include "platform/host/tty_key_input.h"

namespace {

// The console is the process's one monitor while a graphics mode is shown:
// the screen taken at the first graphics mode stays across calls of the
// video services and the key read, none of which carries a context.
struct ConsoleScreen {
    bool probed = false, available = false; // ConsoleAvailable's answer, once
    std::string probeError;
    bool throughDrm = false; // the display controller, else the framebuffer
    ConsoleDrm drm;
    ConsoleFbdev fb;
    bool taken = false;        // a graphics mode is up on the console
    bool away = false;         // another console is in front: nothing is drawn
    bool clearNext = true;     // the screen is painted black before the next drawing
    bool switchedBack = false; // back in front: the whole screen to redraw
    ConsoleScratch scratch;
    TtyKeyInput keys;
};

ConsoleScreen Con;

// What was taken from the console, given back by the leave of the terminal
// on every way out, from signal handlers too: it stands apart from the
// record above as the part those handlers read.
ConsoleRestore Restore = NewConsoleRestore(ConsoleIoctl);

void GiveBackNow() {
    GiveBackConsole(&Restore);
}

ConsoleCanvas Canvas() {
    return Con.throughDrm ? DrmCanvas(Con.drm) : Con.fb.canvas;
}

void CloseDevices() {
    if (Con.throughDrm)
        DrmClose(&Con.drm);
    else
        FbdevClose(&Con.fb);
}

// Everything back as it was, the devices closed; a later graphics mode
// opens them anew.
void Leave() {
    GiveBackConsole(&Restore);
    if (TtyEntered()) {
        TtyLeave();
        // Keys meant for the picture do not reach the shell.
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
    TtySetLeaveHook(nullptr);
    CloseDevices();
    Restore = NewConsoleRestore(ConsoleIoctl);
    TtyDropKeys(&Con.keys);
    Con.taken = Con.away = Con.switchedBack = false;
    Con.probed = Con.available = false;
}

// Without a screen no key can arrive: the program ends with one line (the
// console given back by the exit, as on every way out).
[[noreturn]] void EndWithoutScreen(const std::string &why) {
    fprintf(stderr, "tessaly: cannot show the picture on the console: %s\n", why.c_str());
    exit(255);
}

void Take() {
    if (!ConsoleAvailable()) EndWithoutScreen(Con.probeError);
    // Raw keys, and the terminal's settings given back on every way out,
    // with the console's screen and modes first (the leave hook).
    if (!TtyEnter(STDIN_FILENO, STDOUT_FILENO, false))
        EndWithoutScreen("cannot read keys from the terminal");
    TtySetLeaveHook(GiveBackNow);
    Con.keys.fd = STDIN_FILENO;
    std::string why;
    if (!TakeVirtualTerminal(STDIN_FILENO, &Restore, &why)) EndWithoutScreen(why);
    if (Con.throughDrm && !DrmTakeScreen(&Con.drm, &Restore, &why)) EndWithoutScreen(why);
    Con.taken = true;
    Con.away = false;
}

// Between waits: a switch to another console gives the screen back and
// lets the kernel go on; the switch back takes it again and redraws it.
void TendConsoleSwitch() {
    switch (TakeConsoleSwitch()) {
    case SwitchAway:
        GiveBackScreen(&Restore);
        Con.away = true;
        AllowSwitchAway(STDIN_FILENO);
        break;
    case SwitchBack:
        AcknowledgeSwitchBack(STDIN_FILENO);
        Con.away = false;
        Con.switchedBack = true;
        break;
    case SwitchNone: break;
    }
    if (Con.away || !Con.switchedBack) return;
    // Another program may still hold the display controller for a moment:
    // the next wait tries again.
    if (Con.throughDrm && !DrmRetakeScreen(&Con.drm, &Restore)) return;
    Con.switchedBack = false;
    Con.clearNext = true;
    ConsolePresent(true);
}

} // namespace

bool ConsoleWanted() {
    const char *x = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    if ((x && *x) || (wayland && *wayland)) return false;
    return IsVirtualTerminal(STDIN_FILENO);
}

bool ConsoleHasDevice() {
    return DrmDeviceExists() || FbdevExists();
}

bool ConsoleAvailable() {
    if (Con.probed) return Con.available;
    Con.probed = true;
    Con.probeError.clear();
    if (!IsVirtualTerminal(STDIN_FILENO)) {
        Con.probeError = "standard input is not a virtual terminal";
        return false;
    }
    Con.probeError = VirtualTerminalInFront(STDIN_FILENO);
    if (!Con.probeError.empty()) return false;
    int needWidth, needHeight;
    CardLargestMode(&needWidth, &needHeight);
    Con.throughDrm = DrmDeviceExists();
    Con.available = Con.throughDrm ? DrmOpen(&Con.drm, needWidth, needHeight, &Con.probeError)
                                   : FbdevOpen(&Con.fb, &Con.probeError);
    return Con.available;
}

std::string ConsoleProbeError() {
    return Con.probeError;
}

void ConsoleModeChanged() {
    if (!Adapter.mode.graphics) {
        if (Con.taken) Leave();
        return;
    }
    if (!Con.taken) Take();
    // The new mode is shown when it is first drawn, on a black screen.
    Con.clearNext = true;
}

void ConsolePresent(bool force) {
    if (!Con.taken || Con.away || !Adapter.mode.graphics) return;
    if (Con.throughDrm && !Restore.screenTaken) return;
    const ConsoleCanvas canvas = Canvas();
    ConsoleDamage damage{0, 0, 0, 0};
    if (Con.clearNext) {
        damage = ConsoleClear(canvas, &Con.scratch);
        Con.clearNext = false;
        force = true;
    }
    int first = 0, rows = 0;
    AdapterTakeChangedRows(&first, &rows);
    if (force) {
        first = 0;
        rows = Adapter.mode.height;
    }
    const ConsoleDamage drawn = ConsoleDrawRows(canvas, first, rows, &Con.scratch);
    if (damage.width == 0) damage = drawn;
    if (Con.throughDrm) DrmReportChange(&Con.drm, damage);
}

void ConsolePump(int waitMs) {
    if (!Con.taken) {
        // No terminal to read keys from: end rather than wait for ever.
        if (waitMs < 0) {
            uint8_t escape = KeyEscape;
            QueueKeyBytes(&escape, 1);
        }
        return;
    }
    PumpTtyKeys(&Con.keys, waitMs,
                TtyKeyWatch{TendConsoleSwitch, {ConsoleSwitchSignals[0], ConsoleSwitchSignals[1]}});
}

bool ConsoleBeep(uint32_t frequency, uint32_t milliseconds) {
    return ConsoleTone(STDIN_FILENO, frequency, milliseconds);
}
