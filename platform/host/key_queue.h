// The key bytes that have arrived and not been read yet. The displays and
// the console read put keys in; the key read and key test take them out.
#pragma once

#include <cstdint>

// Puts key bytes at the end of the queue.
void QueueKeyBytes(const uint8_t *bytes, int count);
void ClearKeyQueue();

// Takes the byte at the front into *key; false when the queue is empty.
bool TakeQueuedKey(uint8_t *key);

// True when a complete keystroke waits: a plain key byte, or a prefix
// (0 or 0xE0) with its scan code behind it.
bool KeystrokeQueued();
