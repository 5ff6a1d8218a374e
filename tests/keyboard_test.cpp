// The key queue under the key read and key test: a keystroke counts only
// whole, and SIGINT and SIGTERM arrive as the Escape key behind the keys
// already waiting. Keys pressed in the window on X11 become the PC
// console's bytes.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

#include "platform/host/escape_signal.h"
#include "platform/host/key_queue.h"
#include "platform/host/keyboard.h"
#include "platform/host/x11_keys.h"

#ifdef TESSALY_HAVE_X11
#include <X11/keysym.h>
#endif

namespace {

TEST(KeyQueue, AKeystrokeIsCompleteOnlyWithItsScanCode) {
    const struct {
        std::vector<uint8_t> bytes;
        bool complete;
    } cases[] = {
        {{}, false},
        {{'a'}, true},
        {{KeyEscape}, true},
        {{KeyPrefixExtended}, false},
        {{KeyPrefixCursor}, false},
        {{KeyPrefixExtended, ScanF1}, true},
        {{KeyPrefixCursor, ScanUp}, true},
    };
    for (const auto &c : cases) {
        ClearKeyQueue();
        QueueKeyBytes(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(KeystrokeQueued(), c.complete)
            << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
    }

    // Bytes leave in the order they came.
    ClearKeyQueue();
    const uint8_t bytes[] = {KeyPrefixCursor, ScanUp, 'x'};
    QueueKeyBytes(bytes, 3);
    std::vector<uint8_t> taken;
    for (uint8_t key; TakeQueuedKey(&key);)
        taken.push_back(key);
    EXPECT_EQ(taken, std::vector<uint8_t>(bytes, bytes + 3));
}

TEST(EscapeSignals, InterruptAndTerminateArriveAsEscapeBehindWaitingKeys) {
    // In the text mode a key read with nothing queued reads standard input:
    // give it an empty one, so that a lost signal shows as Enter, not a wait.
    int savedInput = dup(STDIN_FILENO);
    int empty = open("/dev/null", O_RDONLY);
    ASSERT_GE(empty, 0);
    dup2(empty, STDIN_FILENO);
    close(empty);

    InstallEscapeSignals();
    ClearKeyQueue();
    const uint8_t plus = '+';
    QueueKeyBytes(&plus, 1);
    raise(SIGINT);
    InstallEscapeSignals(); // once more: the handler and the mark made stay
    raise(SIGTERM);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKey(), '+');
    EXPECT_EQ(ReadKey(), KeyEscape);
    EXPECT_EQ(ReadKey(), KeyEscape);
    EXPECT_FALSE(TakeEscapeSignal()); // one Escape for each signal

    raise(SIGTERM);
    EXPECT_EQ(ReadKey(), KeyEscape); // taken by the key read itself

    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
}

#ifdef TESSALY_HAVE_X11

// A key's symbol as the layout and modifiers give it, and the text it types.
TEST(X11Keys, SymbolsOfTheirOwnByTheSymbolOtherKeysByTheirCharacter) {
    const struct {
        const char *name;
        KeySym symbol;
        unsigned modifiers;
        const char *text;
        std::vector<uint8_t> bytes;
        bool toggles;
    } cases[] = {
        {"Escape", XK_Escape, 0, "\x1b", {KeyEscape}, false},
        {"Enter", XK_Return, 0, "\r", {KeyEnter}, false},
        {"keypad Enter", XK_KP_Enter, 0, "\r", {KeyEnter}, false},
        {"Backspace", XK_BackSpace, 0, "\b", {KeyBackspace}, false},
        {"Shift+Tab", XK_ISO_Left_Tab, ShiftMask, "", {KeyTab}, false},
        {"Up", XK_Up, 0, "", {KeyPrefixCursor, ScanUp}, false},
        {"Page Down", XK_Next, 0, "", {KeyPrefixCursor, ScanPgDn}, false},
        {"Delete", XK_Delete, 0, "\x7f", {KeyPrefixCursor, ScanDel}, false},
        {"keypad 7 without NumLock", XK_KP_Home, 0, "", {KeyPrefixExtended, ScanHome}, false},
        {"keypad . without NumLock", XK_KP_Delete, 0, "", {KeyPrefixExtended, ScanDel}, false},
        {"keypad 7 with NumLock", XK_KP_7, Mod2Mask, "7", {'7'}, false},
        {"F1", XK_F1, 0, "", {KeyPrefixExtended, ScanF1}, false},
        {"F10", XK_F10, 0, "", {KeyPrefixExtended, ScanF10}, false},
        {"Shift+= types +", XK_plus, ShiftMask, "+", {'+'}, false},
        {"keypad +", XK_KP_Add, 0, "+", {'+'}, false},
        {"keypad -", XK_KP_Subtract, 0, "-", {'-'}, false},
        {"a letter of another layout", XK_adiaeresis, 0, "\xe4", {}, false},
        {"Ctrl+C types a control character", XK_c, ControlMask, "\x03", {}, false},
        {"Shift alone", XK_Shift_L, ShiftMask, "", {}, false},
        {"F11", XK_F11, 0, "", {}, true},
        {"Alt+Enter", XK_Return, Mod1Mask, "\r", {}, true},
        {"Alt+keypad Enter", XK_KP_Enter, Mod1Mask, "\r", {}, true},
        {"F12", XK_F12, 0, "", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11KeyTogglesFullScreen(c.symbol, c.modifiers), c.toggles);
        if (c.toggles) continue;
        uint8_t out[2] = {0xAA, 0xAA};
        const int count = X11KeyBytes(c.symbol, c.text, static_cast<int>(strlen(c.text)), out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + std::max(count, 0)), c.bytes);
    }
}

#endif

} // namespace
