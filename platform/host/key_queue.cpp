#include "platform/host/key_queue.h"

#include <deque>

#include "platform/host/key_codes.h"

namespace {

// The keyboard buffer the system keeps for the process: keys arrive from
// whichever display is in use and are read by callers that pass no context,
// as they would be from a console's type-ahead buffer.
struct KeyQueue {
    std::deque<uint8_t> bytes;
};

// The keys typed and not yet read: one keyboard for the process, fed by
// the displays and read by the key services, neither with a context.
KeyQueue Keys;

} // namespace

void QueueKeyBytes(const uint8_t *bytes, int count) {
    for (int i = 0; i < count; ++i)
        Keys.bytes.push_back(bytes[i]);
}

void ClearKeyQueue() {
    Keys.bytes.clear();
}

bool TakeQueuedKey(uint8_t *key) {
    if (Keys.bytes.empty()) return false;
    *key = Keys.bytes.front();
    Keys.bytes.pop_front();
    return true;
}

bool KeystrokeQueued() {
    if (Keys.bytes.empty()) return false;
    uint8_t first = Keys.bytes.front();
    bool prefix = first == KeyPrefixCursor || first == KeyPrefixExtended;
    return !prefix || Keys.bytes.size() >= 2;
}
