#include "platform/host/terminal_tty.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char EnterFullScreen[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr char LeaveFullScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

constexpr int RestoredSignals[] = {SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,  SIGFPE, SIGILL, SIGABRT,
                                   SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ, SIGINT, SIGTERM};

// The terminal's saved settings belong to the process, as the system keeps
// them for it: whoever takes the terminal, every way out (exit, a signal)
// must give it back. The signal handlers read this record, so it is changed
// only with every signal blocked, and completed before `Entered` is raised.
struct TtyState {
    bool fullScreen = false;
    int inputFd = -1, outputFd = -1;
    termios saved{};
    char leaveBytes[128]; // written when the terminal is given back
    size_t leaveLength = 0;
    char extraBytes[64] = "";        // the caller's part of leaveBytes
    struct sigaction previous[NSIG]; // what each ending signal did before
    bool handlersInstalled = false;
    void (*leaveHook)() = nullptr; // run first when the terminal is given back
};

// The one terminal the process takes; the signal handlers restore it.
TtyState Tty;

// Whether the terminal is taken. Cleared inside a signal handler, so it
// stands apart from the record as the one type a handler may safely change.
volatile sig_atomic_t Entered = 0;

void BuildLeaveBytes() {
    Tty.leaveLength = 0;
    if (!Tty.fullScreen) return;
    size_t extra = strlen(Tty.extraBytes);
    memcpy(Tty.leaveBytes, Tty.extraBytes, extra);
    memcpy(Tty.leaveBytes + extra, LeaveFullScreen, sizeof LeaveFullScreen - 1);
    Tty.leaveLength = extra + sizeof LeaveFullScreen - 1;
}

// Async-signal-safe: only write and tcsetattr.
void RestoreNow(int when) {
    if (!Entered) return;
    if (Tty.leaveHook) Tty.leaveHook();
    if (Tty.leaveLength > 0) WriteAllBytes(Tty.outputFd, Tty.leaveBytes, Tty.leaveLength);
    tcsetattr(Tty.inputFd, when, &Tty.saved);
    Entered = 0;
}

// Gives the terminal back, then lets the signal do what it did before: the
// re-raised signal waits until this handler returns (it is blocked here).
void OnEndingSignal(int signal) {
    int savedErrno = errno;
    RestoreNow(TCSANOW);
    sigaction(signal, &Tty.previous[signal], nullptr);
    raise(signal);
    errno = savedErrno;
}

void RestoreAtExit() {
    TtyLeave();
}

void InstallHandlers() {
    if (Tty.handlersInstalled) return;
    Tty.handlersInstalled = true;
    atexit(RestoreAtExit);
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigfillset(&action.sa_mask);
    for (int signal : RestoredSignals) {
        sigaction(signal, nullptr, &Tty.previous[signal]);
        // An ignored signal stays ignored. SIGINT and SIGTERM keep a handler
        // already there: the displays turn them into the Escape key.
        if (Tty.previous[signal].sa_handler == SIG_IGN) continue;
        bool interrupt = signal == SIGINT || signal == SIGTERM;
        if (interrupt && Tty.previous[signal].sa_handler != SIG_DFL) continue;
        sigaction(signal, &action, nullptr);
    }
}

// The shared state changes with every signal held back.
sigset_t BlockSignals() {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    return old;
}

void UnblockSignals(const sigset_t &old) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

bool WriteAllBytes(int fd, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool TtyEnter(int input, int output, bool wantFullScreen) {
    if (Entered || !isatty(input)) return false;
    termios current;
    if (tcgetattr(input, &current) != 0) return false;
    termios raw = current;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE; // a core dump would leave the screen as it is
    raw.c_cc[VSUSP] = _POSIX_VDISABLE; // a stopped viewer would leave it too

    // Text already printed belongs on the normal screen.
    if (wantFullScreen) fflush(stdout);
    InstallHandlers();
    sigset_t old = BlockSignals();
    Tty.saved = current;
    Tty.inputFd = input;
    Tty.outputFd = output;
    Tty.fullScreen = wantFullScreen;
    BuildLeaveBytes();
    Entered = 1;
    if (Tty.fullScreen) WriteAllBytes(Tty.outputFd, EnterFullScreen, sizeof EnterFullScreen - 1);
    tcsetattr(Tty.inputFd, TCSANOW, &raw);
    UnblockSignals(old);
    return true;
}

void TtyLeave() {
    sigset_t old = BlockSignals();
    RestoreNow(Tty.fullScreen ? TCSAFLUSH : TCSADRAIN);
    UnblockSignals(old);
}

bool TtyEntered() {
    return Entered;
}

bool TtyFullScreen() {
    return Entered && Tty.fullScreen;
}

void TtySetLeaveHook(void (*hook)()) {
    sigset_t old = BlockSignals();
    Tty.leaveHook = hook;
    UnblockSignals(old);
}

void TtySetLeaveBytes(const char *bytes) {
    sigset_t old = BlockSignals();
    snprintf(Tty.extraBytes, sizeof Tty.extraBytes, "%s", bytes ? bytes : "");
    BuildLeaveBytes();
    UnblockSignals(old);
}
