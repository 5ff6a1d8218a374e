#include "platform/host/display_none.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/key_codes.h"
#include "platform/host/key_queue.h"
#include "platform/host/screenshot.h"

namespace {

// The script stands in for the person at the keyboard of the whole run: it
// is read once and followed item by item across every key read and key
// test, which are called without a context.
struct KeyScript {
    bool parsed = false;
    std::vector<std::string> items;
    size_t next = 0;         // the item to run next
    bool waiting = false;    // a `wait:` item has started...
    uint32_t waitStart = 0;  // ...at this time...
    uint32_t waitLength = 0; // ...and lasts this many milliseconds
};

// The key script stands for the one keyboard, read by the key services
// that take no context.
KeyScript Script;

void Parse() {
    Script.parsed = true;
    const char *text = getenv("TESSALY_KEYS");
    if (!text) return;
    std::string item;
    for (const char *p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            // A lone comma between separators is the comma key itself.
            if (!item.empty())
                Script.items.push_back(item);
            else if (*p == ',' && p != text && p[-1] == ',')
                Script.items.push_back(",");
            item.clear();
            if (*p == '\0') break;
        } else {
            item += *p;
        }
    }
}

struct NamedKey {
    const char *name;
    uint8_t first, second;
    int count;
};

const NamedKey namedKeys[] = {
    {"esc", KeyEscape, 0, 1},
    {"enter", KeyEnter, 0, 1},
    {"backspace", KeyBackspace, 0, 1},
    {"tab", KeyTab, 0, 1},
    {"space", ' ', 0, 1},
    {"up", KeyPrefixCursor, ScanUp, 2},
    {"down", KeyPrefixCursor, ScanDown, 2},
    {"left", KeyPrefixCursor, ScanLeft, 2},
    {"right", KeyPrefixCursor, ScanRight, 2},
    {"home", KeyPrefixCursor, ScanHome, 2},
    {"end", KeyPrefixCursor, ScanEnd, 2},
    {"pgup", KeyPrefixCursor, ScanPgUp, 2},
    {"pgdn", KeyPrefixCursor, ScanPgDn, 2},
    {"ins", KeyPrefixCursor, ScanIns, 2},
    {"del", KeyPrefixCursor, ScanDel, 2},
};

// Queues the key an item names; false for an item that is not a key.
bool QueueNamedKey(const std::string &item) {
    for (const NamedKey &k : namedKeys) {
        if (item == k.name) {
            uint8_t bytes[2] = {k.first, k.second};
            QueueKeyBytes(bytes, k.count);
            return true;
        }
    }
    if (item.size() >= 2 && item[0] == 'f') {
        int n = atoi(item.c_str() + 1);
        if (n >= 1 && n <= 10 && item.find_first_not_of("0123456789", 1) == std::string::npos) {
            uint8_t bytes[2] = {KeyPrefixExtended, static_cast<uint8_t>(ScanF1 + n - 1)};
            QueueKeyBytes(bytes, 2);
            return true;
        }
    }
    if (item.size() == 1) {
        uint8_t byte = static_cast<uint8_t>(item[0]);
        QueueKeyBytes(&byte, 1);
        return true;
    }
    return false;
}

} // namespace

void NoneRunScript(bool wait) {
    if (!Script.parsed) Parse();
    while (Script.next < Script.items.size()) {
        const std::string &item = Script.items[Script.next];
        if (item.rfind("wait:", 0) == 0) {
            uint32_t ms = static_cast<uint32_t>(strtoul(item.c_str() + 5, nullptr, 10));
            if (!Script.waiting) {
                Script.waiting = true;
                Script.waitStart = MillisecondCounter();
                Script.waitLength = ms;
            }
            uint32_t passed = MillisecondCounter() - Script.waitStart;
            if (passed < ms) {
                if (!wait) return;
                SleepMilliseconds(static_cast<int32_t>(ms - passed));
            }
            Script.waiting = false;
            ++Script.next;
            continue;
        }
        ++Script.next;
        if (item.rfind("shot:", 0) == 0) {
            WriteScreenShot(item.c_str() + 5);
            continue;
        }
        if (QueueNamedKey(item)) return;
    }
    // The script is used up: every further key is Escape.
    uint8_t escape = KeyEscape;
    QueueKeyBytes(&escape, 1);
}

void NoneSleep(int32_t milliseconds) {
    // The script's next key comes when its `wait:` ends: wake no later.
    if (Script.waiting) {
        const int64_t left = int64_t{Script.waitLength} - (MillisecondCounter() - Script.waitStart);
        if (left < milliseconds) milliseconds = static_cast<int32_t>(left < 0 ? 0 : left);
    }
    SleepMilliseconds(milliseconds);
}
