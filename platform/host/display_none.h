// The `none` display: nothing is shown; keys come from the TESSALY_KEYS
// script: key names, single characters, `wait:MS` and `shot:PATH`.
#pragma once

#include <cstdint>

// Runs the script until a key byte is queued; with wait false it stops at a
// `wait:` whose time has not come. Once the script is used up, every call
// queues Escape.
void NoneRunScript(bool wait);

// Sleeps for at most this long, and no longer than the `wait:` in progress
// has left to run, so that the script's next key is not late.
void NoneSleep(int32_t milliseconds);
