#include "platform/host/clock.h"

#include <chrono>
#include <thread>

namespace {
// The machine has one clock, read everywhere without a context: a stepped
// clock set by a test has to replace it for every reader at once.
struct SteppedClock {
    bool on = false;
    uint64_t microseconds = 0;
} Stepped;
} // namespace

uint32_t MillisecondCounter() {
    if (Stepped.on) return static_cast<uint32_t>(++Stepped.microseconds / 1000);
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMilliseconds(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    if (Stepped.on)
        Stepped.microseconds += uint64_t{static_cast<uint32_t>(milliseconds)} * 1000;
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void UseSteppedClock(uint32_t start) {
    Stepped.on = true;
    Stepped.microseconds = uint64_t{start} * 1000;
}
