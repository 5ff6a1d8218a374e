/*
 * Scans a step table in order for the mode in force; an empty heldAt differs from every limit, so
 * it never blocks.
 */
#include "viewer/mode_steps.h"

const ModeStep *StepFor(std::span<const ModeStep> steps, int32_t maxResolution) {
    const uint32_t bits = CurrentBitsPerPixel();
    for (const ModeStep &step : steps)
        if (step.from == CurrentMode && step.bits == bits && step.heldAt != maxResolution)
            return &step;
    return nullptr;
}
