// A read-only stdio stream over bytes in memory, for readers written
// against FILE: it reads, seeks and tells as a regular file does, also past
// its end (a seek there succeeds and the next read meets the end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A stream over length bytes, which must outlive it; null when none can be
// had. Closed with fclose.
FILE *OpenMemoryStream(const uint8_t *bytes, size_t length);
