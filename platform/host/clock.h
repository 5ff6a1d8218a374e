#pragma once

#include <cstdint>

// The monotonic clock in milliseconds, wrapping as an unsigned 32-bit value.
uint32_t MillisecondCounter();
