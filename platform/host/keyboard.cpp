#include "platform/host/keyboard.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "platform/card/adapter.h"
#include "platform/host/clock.h"
#include "platform/host/display.h"
#include "platform/host/escape_signal.h"
#include "platform/host/key_queue.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_tty.h"

namespace {

void QueueKey(uint8_t key) {
    QueueKeyBytes(&key, 1);
}

void TakeSignals() {
    while (TakeEscapeSignal())
        QueueKey(KeyEscape);
}

// Reads one key from the terminal in the text mode, unechoed, and gives the
// terminal back as it was (also when a signal ends the program meanwhile).
// Without a terminal it reads standard input and returns Enter at its end.
void ReadConsoleKey() {
    uint8_t bytes[16];
    int count = 0;
    bool tty = TtyEnter(STDIN_FILENO, STDOUT_FILENO, false);
    ssize_t n = read(STDIN_FILENO, bytes, tty ? sizeof bytes : 1);
    bool interrupted = n < 0 && errno == EINTR;
    if (n > 0) {
        count = static_cast<int>(n);
        // The rest of an escape sequence arrives at once; a lone ESC does not.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        while (memchr(bytes, 27, count) && count < 16 && poll(&p, 1, 40) > 0) {
            n = read(STDIN_FILENO, bytes + count, sizeof bytes - count);
            if (n <= 0) break;
            count += static_cast<int>(n);
        }
    }
    if (tty) TtyLeave();
    if (interrupted) return; // a signal: the caller looks at it first
    bool queued = false;
    int used = 0;
    while (used < count) {
        uint8_t out[2];
        int outCount = 0;
        int taken = TranslateTerminalKey(bytes + used, count - used, true, out, &outCount);
        if (taken <= 0) break;
        QueueKeyBytes(out, outCount);
        queued |= outCount > 0;
        used += taken;
    }
    if (!queued) QueueKey(KeyEnter);
}

} // namespace

uint8_t ReadKey() {
    while (true) {
        TakeSignals();
        uint8_t key;
        if (TakeQueuedKey(&key)) return key;
        if (Adapter.mode.graphics)
            DisplayWaitKey();
        else
            ReadConsoleKey();
    }
}

bool KeyWaiting() {
    TakeSignals();
    if (KeystrokeQueued()) return true;
    DisplayPoll();
    TakeSignals();
    return KeystrokeQueued();
}

bool WaitKeyUntil(uint32_t deadline) {
    while (true) {
        if (KeyWaiting()) return true;
        const int32_t left = static_cast<int32_t>(deadline - MillisecondCounter());
        if (left <= 0) return false;
        // The counter counts whole milliseconds and the waits round up:
        // sleep to the one before, then test until the deadline comes.
        if (left > 1) DisplayWaitUntil(deadline - 1);
    }
}
