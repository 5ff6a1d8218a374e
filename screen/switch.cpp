#include "screen/switch.h"

#include "screen/catalogue.h"
#include "screen/drawing.h"
#include "screen/modes.h"
#include "screen/palette.h"

int SwitchMode(int32_t index) {
    if (index < 0 || index >= ModeCount || SetMode(static_cast<uint16_t>(index)) != 0) {
        // Refused: put the mode in force back, which also restores the geometry.
        SetMode(static_cast<uint16_t>(CurrentMode));
        SetPalette();
        return 0;
    }
    CurrentMode = index;
    ClearScreen(ScreenBase, 0);
    SetPalette();
    return 0;
}
