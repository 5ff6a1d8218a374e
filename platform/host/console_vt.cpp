/*
 * Puts a virtual terminal under the program's control for graphics and console switching, and
 * sounds tones on it. TakeVirtualTerminal makes the kernel ask by signal before a switch; the
 * handlers only set flags, which the display collects with TakeConsoleSwitch. It then answers with
 * AllowSwitchAway or AcknowledgeSwitchBack.
 */
#include "platform/host/console_vt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr int ReleaseSignal = SIGUSR1;
constexpr int AcquireSignal = SIGUSR2;
constexpr unsigned TtyMajor = 4; // /dev/tty1 ... /dev/tty63
constexpr unsigned TtyLastVt = 63;
constexpr unsigned long PitClock = 1193180; // the PC speaker's timer input, in Hz

// Set by the switch signals' handlers, so they stand apart as the one type
// a handler may safely change.
volatile sig_atomic_t SwitchAwayAsked = 0;
volatile sig_atomic_t SwitchBackAsked = 0;

void OnRelease(int) {
    SwitchAwayAsked = 1;
}

void OnAcquire(int) {
    SwitchBackAsked = 1;
}

void InstallSwitchHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress go on: only the display's waits, which
    // are never restarted, wake for a switch.
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnRelease;
    sigaction(ReleaseSignal, &action, nullptr);
    action.sa_handler = OnAcquire;
    sigaction(AcquireSignal, &action, nullptr);
}

} // namespace

const int ConsoleSwitchSignals[2] = {ReleaseSignal, AcquireSignal};

bool IsVirtualTerminal(int fd) {
    int mode = 0;
    return ioctl(fd, KDGETMODE, &mode) == 0;
}

// The text returned is an objection: for tty2 while tty1 is shown, "tty2 is not the console in
// front (tty1 is)". Devices that are not numbered consoles raise none.
std::string VirtualTerminalInFront(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return strerror(errno);
    // /dev/tty0 and /dev/console stand for the console in front.
    if (major(info.st_rdev) != TtyMajor || minor(info.st_rdev) == 0 ||
        minor(info.st_rdev) > TtyLastVt)
        return "";
    vt_stat state{};
    if (ioctl(fd, VT_GETSTATE, &state) != 0) return "";
    if (state.v_active == minor(info.st_rdev)) return "";
    return "tty" + std::to_string(minor(info.st_rdev)) + " is not the console in front (tty" +
           std::to_string(state.v_active) + " is)";
}

bool TakeVirtualTerminal(int fd, ConsoleRestore *restore, std::string *why) {
    int kdMode = KD_TEXT;
    vt_mode switching{};
    if (ioctl(fd, KDGETMODE, &kdMode) != 0 || ioctl(fd, VT_GETMODE, &switching) != 0) {
        *why = std::string("cannot read the terminal's mode: ") + strerror(errno);
        return false;
    }
    SwitchAwayAsked = 0;
    SwitchBackAsked = 0;
    // Has to precede VT_SETMODE: without a handler, the first switch signal would end the program.
    InstallSwitchHandlers();
    vt_mode ours{};
    ours.mode = VT_PROCESS;
    ours.relsig = ReleaseSignal;
    ours.acqsig = AcquireSignal;
    if (ioctl(fd, VT_SETMODE, &ours) != 0) {
        *why = std::string("cannot take the terminal's console switching: ") + strerror(errno);
        return false;
    }
    // Noted before the next step, so that GiveBackConsole can undo the switching even if graphics
    // mode fails.
    restore->ttyFd = fd;
    restore->savedVtMode = switching;
    restore->switchingTaken = true;
    if (ioctl(fd, KDSETMODE, KD_GRAPHICS) != 0) {
        *why = std::string("cannot put the terminal in graphics mode: ") + strerror(errno);
        return false;
    }
    restore->savedKdMode = kdMode;
    restore->graphicsTaken = true;
    return true;
}

// Reports one request a call and clears it; with both pending, the switch away comes first and the
// other waits for the next call.
ConsoleSwitch TakeConsoleSwitch() {
    if (SwitchAwayAsked) {
        SwitchAwayAsked = 0;
        return SwitchAway;
    }
    if (SwitchBackAsked) {
        SwitchBackAsked = 0;
        return SwitchBack;
    }
    return SwitchNone;
}

// The kernel holds the switch until this answer. The screen should be given back first, as the
// next console's program may need DRM master.
void AllowSwitchAway(int fd) {
    ioctl(fd, VT_RELDISP, 1);
}

void AcknowledgeSwitchBack(int fd) {
    ioctl(fd, VT_RELDISP, VT_ACKACQ);
}

bool ConsoleTone(int fd, unsigned frequency, unsigned milliseconds) {
    if (frequency == 0 || milliseconds == 0) return false;
    // The kernel wants a timer count, not a frequency: 440 Hz gives 2711. The count must fit in 16
    // bits, so 18 Hz (66287) is refused and 19 Hz (62798) accepted.
    const unsigned long period = PitClock / frequency;
    if (period == 0 || period > 0xFFFF) return false;
    // The duration goes in the upper 16 bits, capped at 65535 ms so that the shift loses nothing.
    return ioctl(fd, KDMKTONE, (std::min(milliseconds, 0xFFFFu) << 16) | period) == 0;
}
