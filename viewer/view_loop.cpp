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

namespace {

constexpr int32_t Step = 5;

void StepUp(int32_t maxResolution) {
    const uint32_t bits = CurrentBitsPerPixel();
    if (CurrentMode == 6 && maxResolution != 640 && bits == 8)
        SwitchMode(8);
    else if (CurrentMode == 8 && maxResolution != 800 && bits == 8)
        SwitchMode(10);
    else if (CurrentMode == 10 && maxResolution != 1024 && bits == 8)
        SwitchMode(12);
    else if (CurrentMode == 15 && maxResolution != 640 && bits == 24)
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

bool HandleViewKey(uint8_t key, const PicInfo &picture, ViewState *view) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    int32_t &panX = view->panX;
    int32_t &panY = view->panY;
    switch (key) {
    case 27: return false;
    case 0x4D: // Right (and 'M')
        if (width > ScreenWidth && width > ScreenWidth + panX + Step) {
            panX += Step;
            RedrawPicture(picture, *view);
        }
        break;
    case 0x4B: // Left (and 'K')
        if (panX > 0) {
            panX = panX < Step ? 0 : panX - Step;
            RedrawPicture(picture, *view);
        }
        break;
    case 0x48: // Up (and 'H')
        if (panY > 0) {
            panY = panY < Step ? 0 : panY - Step;
            RedrawPicture(picture, *view);
        }
        break;
    case 0x50: // Down (and 'P')
        if (height > ScreenHeight && height > ScreenHeight + panY + Step) {
            panY += Step;
            RedrawPicture(picture, *view);
        }
        break;
    case 0x47: // Home (and 'G')
        if (panX != 0 || panY != 0) {
            panX = panY = 0;
            RedrawPicture(picture, *view);
        }
        break;
    case 0x4F: // End (and 'O')
        if (height > ScreenHeight) panY = height - ScreenHeight;
        if (width > ScreenWidth) panX = width - ScreenWidth;
        RedrawPicture(picture, *view);
        break;
    case '+':
        panX = panY = 0;
        StepUp(view->maxResolution);
        RedrawPicture(picture, *view);
        break;
    case '-':
        panX = panY = 0;
        StepDown();
        RedrawPicture(picture, *view);
        break;
    default: break;
    }
    return true;
}

int ViewLoop(const PicInfo &picture, ViewState *view, const VIOMODEINFO &savedTextMode) {
    while (true) {
        uint8_t key = ReadKey();
        if (key == 0) key = ReadKey(); // the scan code of an extended key
        if (!HandleViewKey(key, picture, view)) break;
    }
    uint8_t lockStatus = 0; // filled by the lock, never examined
    VioScrLock(1, &lockStatus, 0);
    ClearScreen(ScreenBase, 0);
    VioScrUnLock(0);
    RestorePalette();
    VioSetMode(&savedTextMode, 0);
    CloseScreenDevice();
    return 0;
}
