#include "viewer/view_loop.h"

#include <cstdlib>
#include <span>

#include "platform/host/key_codes.h"
#include "platform/host/keyboard.h"
#include "screen/drawing.h"
#include "screen/modes.h"
#include "screen/palette.h"
#include "screen/platform_ops.h"
#include "screen/switch.h"
#include "viewer/mode_steps.h"
#include "viewer/redraw.h"
#include "viewer/window_title.h"

namespace {

constexpr int32_t Step = 5;

// Takes the first step of the table that applies, if any; a refused switch
// leaves the mode as it was.
void StepMode(std::span<const ModeStep> steps, int32_t maxResolution) {
    if (const ModeStep *step = StepFor(steps, maxResolution)) SwitchMode(step->to);
}

} // namespace

bool HandleViewKey(uint8_t key, const PicInfo &picture, ViewState *view) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    int32_t &panX = view->panX;
    int32_t &panY = view->panY;
    // A scan code and the character of the same value are not told apart:
    // the letters M, K, H, P, G and O act as the cursor keys.
    switch (key) {
    case KeyEscape: return false;
    case ScanRight:
        if (width > ScreenWidth && width > ScreenWidth + panX + Step) {
            panX += Step;
            RedrawPicture(picture, *view);
        }
        break;
    case ScanLeft:
        if (panX > 0) {
            panX = panX < Step ? 0 : panX - Step;
            RedrawPicture(picture, *view);
        }
        break;
    case ScanUp:
        if (panY > 0) {
            panY = panY < Step ? 0 : panY - Step;
            RedrawPicture(picture, *view);
        }
        break;
    case ScanDown:
        if (height > ScreenHeight && height > ScreenHeight + panY + Step) {
            panY += Step;
            RedrawPicture(picture, *view);
        }
        break;
    case ScanHome:
        if (panX != 0 || panY != 0) {
            panX = panY = 0;
            RedrawPicture(picture, *view);
        }
        break;
    case ScanEnd:
        if (height > ScreenHeight) panY = height - ScreenHeight;
        if (width > ScreenWidth) panX = width - ScreenWidth;
        RedrawPicture(picture, *view);
        break;
    case '+':
        panX = panY = 0;
        StepMode(StepsUp, view->maxResolution);
        ShowWindowTitle(picture, *view);
        RedrawPicture(picture, *view);
        break;
    case '-':
        panX = panY = 0;
        StepMode(StepsDown, view->maxResolution);
        ShowWindowTitle(picture, *view);
        RedrawPicture(picture, *view);
        break;
    default: break;
    }
    return true;
}

int ViewLoop(const PicInfo &picture, ViewState *view, const VIOMODEINFO &savedTextMode) {
    while (true) {
        uint8_t key = ReadKey();
        if (key == KeyPrefixExtended) key = ReadKey(); // the scan code of an extended key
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
