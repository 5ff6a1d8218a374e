#include "platform/keyboard.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <poll.h>
#include <unistd.h>

#include "platform/adapter.h"
#include "platform/display.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_tty.h"

namespace {

std::deque<uint8_t> queue;

bool CompleteKeystrokeQueued() {
    if (queue.empty()) return false;
    uint8_t first = queue.front();
    bool prefix = first == KeyPrefixCursor || first == KeyPrefixExtended;
    return !prefix || queue.size() >= 2;
}

void TakeSignals() {
    while (TakeEscapeSignal())
        queue.push_back(KeyEscape);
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
    if (count == 0) {
        queue.push_back(KeyEnter);
        return;
    }
    int used = 0;
    while (used < count) {
        uint8_t out[2];
        int outCount = 0;
        int taken = TranslateTerminalKey(bytes + used, count - used, true, out, &outCount);
        if (taken <= 0) break;
        for (int i = 0; i < outCount; ++i)
            queue.push_back(out[i]);
        used += taken;
    }
    if (queue.empty()) queue.push_back(KeyEnter);
}

} // namespace

uint8_t ReadKey() {
    while (true) {
        TakeSignals();
        if (!queue.empty()) {
            uint8_t v = queue.front();
            queue.pop_front();
            return v;
        }
        if (Adapter.mode.graphics)
            DisplayWaitKey();
        else
            ReadConsoleKey();
    }
}

bool KeyWaiting() {
    TakeSignals();
    if (CompleteKeystrokeQueued()) return true;
    DisplayPoll();
    TakeSignals();
    return CompleteKeystrokeQueued();
}

void QueueKeyBytes(const uint8_t *bytes, int count) {
    for (int i = 0; i < count; ++i)
        queue.push_back(bytes[i]);
}

void ClearKeyQueue() {
    queue.clear();
}
