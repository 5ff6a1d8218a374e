#include "viewer/view_loop.h"

#include <cstdlib>

#include "platform/host/keyboard.h"
#include "screen/catalogue.h"
#include "screen/drawing.h"
#include "screen/modes.h"
#include "screen/palette.h"
#include "screen/platform_ops.h"
#include "screen/switch.h"
#include "viewer/redraw.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int32_t Step = 5;

void StepUp() {
    const uint32_t bits = CurrentBitsPerPixel();
    if (CurrentMode == 6 && MaxResolution != 640 && bits == 8)
        SwitchMode(8);
    else if (CurrentMode == 8 && MaxResolution != 800 && bits == 8)
        SwitchMode(10);
    else if (CurrentMode == 10 && MaxResolution != 1024 && bits == 8)
        SwitchMode(12);
    else if (CurrentMode == 15 && MaxResolution != 640 && bits == 24)
        SwitchMode(18);
}

void StepDown() {
    const uint32_t bits = CurrentBitsPerPixel();
    if (CurrentMode == 12 && bits == 8)
        SwitchMode(10);
    else if (CurrentMode == 10 && bits == 8)
        SwitchMode(8);
    else if (CurrentMode == 8 && bits == 8)
        SwitchMode(6);
    else if (CurrentMode == 18 && bits == 24)
        SwitchMode(15);
}

} // namespace

bool HandleViewKey(uint8_t key) {
    switch (key) {
    case 27: return false;
    case 0x4D: // Right (and 'M')
        if (PictureWidth > ScreenWidth && PictureWidth > ScreenWidth + PanX + Step) {
            PanX += Step;
            RedrawPicture();
        }
        break;
    case 0x4B: // Left (and 'K')
        if (PanX > 0) {
            PanX = PanX < Step ? 0 : PanX - Step;
            RedrawPicture();
        }
        break;
    case 0x48: // Up (and 'H')
        if (PanY > 0) {
            PanY = PanY < Step ? 0 : PanY - Step;
            RedrawPicture();
        }
        break;
    case 0x50: // Down (and 'P')
        if (PictureHeight > ScreenHeight && PictureHeight > ScreenHeight + PanY + Step) {
            PanY += Step;
            RedrawPicture();
        }
        break;
    case 0x47: // Home (and 'G')
        if (PanX != 0 || PanY != 0) {
            PanX = PanY = 0;
            RedrawPicture();
        }
        break;
    case 0x4F: // End (and 'O')
        if (PictureHeight > ScreenHeight) PanY = PictureHeight - ScreenHeight;
        if (PictureWidth > ScreenWidth) PanX = PictureWidth - ScreenWidth;
        RedrawPicture();
        break;
    case '+':
        PanX = PanY = 0;
        StepUp();
        RedrawPicture();
        break;
    case '-':
        PanX = PanY = 0;
        StepDown();
        RedrawPicture();
        break;
    default: break;
    }
    return true;
}

void ReleasePicture() {
    PicturePixels = nullptr;
    // The records own the pixels and the comments the loaders handed over.
    ViewerPicInfo = PicInfo{};
    JpegInfo = PicInfo{};
}

int ViewLoop() {
    while (true) {
        uint8_t key = ReadKey();
        if (key == 0) key = ReadKey(); // the scan code of an extended key
        if (!HandleViewKey(key)) break;
    }
    VioScrLock(1, &LockStatus, 0);
    ClearScreen(ScreenBase, 0);
    VioScrUnLock(0);
    RestorePalette();
    VioSetMode(&SavedTextMode, 0);
    CloseScreenDevice();
    ReleasePicture();
    return 0;
}
