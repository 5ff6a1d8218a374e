#include "platform/host/tty_key_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "platform/host/escape_signal.h"
#include "platform/host/key_codes.h"
#include "platform/host/key_queue.h"
#include "platform/host/terminal_keys.h"

namespace {

// The rest of an escape sequence follows its ESC at once; a lone ESC is the
// Escape key once this much time has passed without more bytes.
constexpr long EscapeTimeoutMs = 40;

void QueueEscape() {
    uint8_t escape = KeyEscape;
    QueueKeyBytes(&escape, 1);
}

bool Full(const TtyKeyInput &input) {
    return input.pendingCount == int(sizeof input.pending);
}

// Reads what the terminal has; false when it is gone (end of file or a
// hang-up), which the caller takes as the Escape key.
bool ReadInput(TtyKeyInput *input) {
    ssize_t n = read(input->fd, input->pending + input->pendingCount,
                     sizeof input->pending - input->pendingCount);
    if (n > 0) {
        input->pendingCount += static_cast<int>(n);
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Turns the pending bytes into keys as far as they are complete; with
// complete, an unfinished sequence counts as a lone ESC. True when a key
// byte was queued.
bool TranslatePending(TtyKeyInput *input, bool complete) {
    bool queued = false;
    int used = 0;
    while (used < input->pendingCount) {
        uint8_t out[2];
        int outCount = 0;
        int n = TranslateTerminalKey(input->pending + used, input->pendingCount - used, complete,
                                     out, &outCount);
        if (n <= 0) break;
        if (outCount > 0) {
            QueueKeyBytes(out, outCount);
            queued = true;
        }
        used += n;
    }
    memmove(input->pending, input->pending + used, static_cast<size_t>(input->pendingCount - used));
    input->pendingCount -= used;
    return queued;
}

// Reads the waiting bytes and queues their keys, waiting briefly for the
// rest of an unfinished escape sequence. mask is the signal mask to wait
// under.
bool TakeInput(TtyKeyInput *input, const sigset_t &mask) {
    if (!ReadInput(input)) {
        TranslatePending(input, true);
        QueueEscape();
        return true;
    }
    bool queued = TranslatePending(input, Full(*input));
    while (input->pendingCount > 0) {
        pollfd p{input->fd, POLLIN, 0};
        timespec timeout{0, EscapeTimeoutMs * 1000000};
        if (ppoll(&p, 1, &timeout, &mask) > 0) {
            if (!ReadInput(input)) {
                TranslatePending(input, true);
                QueueEscape();
                return true;
            }
            queued |= TranslatePending(input, Full(*input));
        } else {
            queued |= TranslatePending(input, true);
        }
    }
    return queued;
}

} // namespace

bool TtyKeysWaiting(const TtyKeyInput &input) {
    if (input.pendingCount > 0) return true;
    pollfd p{input.fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void TtyKeepKeys(TtyKeyInput *input, const char *bytes, size_t count) {
    const size_t room = sizeof input->pending - static_cast<size_t>(input->pendingCount);
    const size_t kept = std::min(count, room);
    memcpy(input->pending + input->pendingCount, bytes, kept);
    input->pendingCount += static_cast<int>(kept);
    TranslatePending(input, true);
}

void TtyDropKeys(TtyKeyInput *input) {
    input->pendingCount = 0;
}

void PumpTtyKeys(TtyKeyInput *input, int waitMs, const TtyKeyWatch &watch) {
    const bool wait = waitMs != 0;
    // The signals that end a wait stay blocked except inside ppoll, so none
    // can slip in between the check and the wait.
    sigset_t watched, mask;
    sigemptyset(&watched);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGTERM);
    for (int signal : watch.signals)
        if (signal != 0) sigaddset(&watched, signal);
    sigprocmask(SIG_BLOCK, &watched, &mask);
    timespec limit{waitMs / 1000, (waitMs % 1000) * 1000000L};
    bool queued = false;
    while (true) {
        if (watch.tend) watch.tend();
        if (TakeEscapeSignal()) {
            QueueEscape();
            queued = true;
        }
        pollfd p{input->fd, POLLIN, 0};
        timespec now{0, 0};
        const timespec *timeout = !wait || queued ? &now : waitMs < 0 ? nullptr : &limit;
        int ready = ppoll(&p, 1, timeout, &mask);
        if (ready > 0) queued |= TakeInput(input, mask);
        // A bounded wait ends at its time, at a key or at a signal; an
        // endless one only at a key (a signal's Escape is one).
        if (!wait || queued || waitMs > 0) break;
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}
