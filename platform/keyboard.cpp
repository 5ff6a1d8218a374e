#include "platform/keyboard.h"

#include <deque>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/adapter.h"
#include "platform/display.h"
#include "platform/terminal_keys.h"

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
// terminal back as it was. Without a terminal it reads standard input and
// returns Enter at its end.
void ReadConsoleKey() {
    uint8_t bytes[16];
    int count = 0;
    bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    } else {
        tty = false;
    }
    if (read(STDIN_FILENO, bytes, 1) == 1) {
        count = 1;
        // The rest of an escape sequence arrives at once; a lone ESC does not.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        while (bytes[0] == 27 && count < 16 && poll(&p, 1, 30) > 0 &&
               read(STDIN_FILENO, bytes + count, 1) == 1)
            ++count;
    }
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (count == 0) {
        queue.push_back(KeyEnter);
        return;
    }
    int used = 0;
    while (used < count) {
        uint8_t out[2];
        int outCount = 0;
        int n = TranslateTerminalKey(bytes + used, count - used, true, out, &outCount);
        if (n <= 0) break;
        for (int i = 0; i < outCount; ++i)
            queue.push_back(out[i]);
        used += n;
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
