#pragma once

#include <cstdint>

// The monotonic clock in milliseconds, wrapping as an unsigned 32-bit value.
uint32_t MillisecondCounter();

// Sleeps this many milliseconds (nothing for zero or less).
void SleepMilliseconds(int32_t milliseconds);

// For tests that pin timing: from this call on the clock is a stepped one
// that starts at `start` milliseconds and moves only when the program sleeps
// (by exactly the time asked) or reads it (by one microsecond, so that a
// loop watching the clock still ends). Nothing really sleeps then, and what
// happens at which time no longer depends on how loaded the machine is.
void UseSteppedClock(uint32_t start);
