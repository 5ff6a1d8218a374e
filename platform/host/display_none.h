// The `none` display: nothing is shown; keys come from the TESSALY_KEYS
// script: key names, single characters, `wait:MS` and `shot:PATH`.
#pragma once

// Runs the script until a key byte is queued; with wait false it stops at a
// `wait:` whose time has not come. Once the script is used up, every call
// queues Escape.
void NoneRunScript(bool wait);
