// The key queue under the key read and key test: a keystroke counts only
// whole, and SIGINT and SIGTERM arrive as the Escape key behind the keys
// already waiting.
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

#include "platform/host/escape_signal.h"
#include "platform/host/key_queue.h"
#include "platform/host/keyboard.h"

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

} // namespace
