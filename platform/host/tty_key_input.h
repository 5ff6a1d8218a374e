// Keys read from a terminal in raw mode while a picture is up, as the
// terminal and console displays take them: the bytes a key sends are turned
// into the PC console's key bytes (terminal_keys) and queued, a lone ESC
// becomes the Escape key once no more bytes follow it, and the waits end
// for keys and for the signals that the display watches.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

// The bytes read from one terminal and not yet turned into keys.
struct TtyKeyInput {
    int fd = -1;
    uint8_t pending[256];
    int pendingCount = 0;
};

// Whether bytes wait, read or unread.
bool TtyKeysWaiting(const TtyKeyInput &input);

// Adds bytes that were read elsewhere (keys typed while the terminal was
// asked something) behind the pending ones, as far as there is room, and
// queues their keys.
void TtyKeepKeys(TtyKeyInput *input, const char *bytes, size_t count);

// Forgets the bytes not yet turned into keys.
void TtyDropKeys(TtyKeyInput *input);

// What a display does between waits (a resize, a console switch), and the
// signals besides SIGINT and SIGTERM that end a wait for it.
struct TtyKeyWatch {
    void (*tend)(); // called before each wait; may be null
    int signals[4]; // 0 ends the list
};

// Takes the terminal's pending keys (and SIGINT or SIGTERM as Escape) into
// the key queue; before that waits: for waitMs < 0 until at least one key
// byte is queued, for waitMs > 0 at most that long for input or a signal.
// The end of the terminal (end of file, a hang-up) is the Escape key.
void PumpTtyKeys(TtyKeyInput *input, int waitMs, const TtyKeyWatch &watch);
