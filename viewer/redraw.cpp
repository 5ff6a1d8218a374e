/*
 * Draws the visible window of a picture between a screen lock and its unlock, choosing the block
 * routines by the current mode's depth. Without pixels, or at another depth, it draws nothing but
 * still unlocks.
 */
#include "viewer/redraw.h"

#include "screen/catalogue.h"
#include "screen/drawing.h"
#include "screen/modes.h"
#include "screen/platform_ops.h"

void RedrawPicture(const PicInfo &picture, const ViewState &view) {
    uint8_t lockStatus = 0; // filled by the lock, never examined
    VioScrLock(1, &lockStatus, 0);
    const int32_t width = picture.width;
    const int32_t rows = picture.height > ScreenHeight ? ScreenHeight : picture.height;
    // panY is not clamped here: for a 1000-row picture on a 600-row screen, it must stay within 0
    // to 400.
    const int32_t srcOffset = width * view.panY;
    const int32_t stride = width;
    auto plain = PutBlock8;
    auto clipped = PutBlockClip8;
    const uint32_t bits = CurrentBitsPerPixel();
    if (bits == 24) {
        plain = PutBlock24;
        clipped = PutBlockClip24;
    }
    const uint8_t *pixels = picture.pixels.get();
    if (pixels && (bits == 8 || bits == 24)) {
        if (width > ScreenWidth) {
            // The clipped call takes the right edge before the left: panX 100 on a 640-wide screen
            // passes 740, then 100.
            if (view.panX > 0)
                clipped(ScreenBase, 0, 0, stride, rows, srcOffset, view.panX + ScreenWidth,
                        view.panX, pixels);
            else
                plain(ScreenBase, 0, 0, stride, rows, srcOffset, ScreenWidth, pixels);
        } else {
            plain(ScreenBase, 0, 0, stride, rows, srcOffset, width, pixels);
        }
    }
    VioScrUnLock(0);
}
