#pragma once

#include <cstdint>

// Changes the graphics mode while a picture is shown; always returns 0.
// Whether the switch happened shows in CurrentMode.
int SwitchMode(int32_t index);
