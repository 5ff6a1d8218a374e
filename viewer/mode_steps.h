// The `+` and `-` keys' steps between the screen modes of one colour depth.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "screen/catalogue.h"

// One step from the mode in force to the next larger or smaller one. It is
// taken only while the mode in force has `bits` bits a pixel and, where the
// step has a limit that holds it, the resolution limit is not that value.
// The limit is compared for equality, not order: it holds a step only when
// it is the width of the mode in force, so 700 or 0 stops nothing.
struct ModeStep {
    int32_t from;                  // catalogue index of the mode in force
    int32_t to;                    // catalogue index of the mode stepped to
    uint32_t bits;                 // bits a pixel of the mode in force
    std::optional<int32_t> heldAt; // the resolution limit that stops the step
};

// `+`: up through the 256-colour modes to 1280 x 1024, and through the
// 24-bit ones to 800 x 600.
inline constexpr ModeStep StepsUp[] = {
    {Mode640x480x256, Mode800x600x256, 8, 640},
    {Mode800x600x256, Mode1024x768x256, 8, 800},
    {Mode1024x768x256, Mode1280x1024x256, 8, 1024},
    {Mode640x480x16M, Mode800x600x16M, 24, 640},
};

// `-`: down the same ladders, whatever the limit.
inline constexpr ModeStep StepsDown[] = {
    {Mode1280x1024x256, Mode1024x768x256, 8, std::nullopt},
    {Mode1024x768x256, Mode800x600x256, 8, std::nullopt},
    {Mode800x600x256, Mode640x480x256, 8, std::nullopt},
    {Mode800x600x16M, Mode640x480x16M, 24, std::nullopt},
};

// The first step of `steps` that applies to the mode in force (CurrentMode)
// under the resolution limit, or null when none does.
const ModeStep *StepFor(std::span<const ModeStep> steps, int32_t maxResolution);
