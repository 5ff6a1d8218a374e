#include "viewer/redraw.h"

#include "screen/catalogue.h"
#include "screen/drawing.h"
#include "screen/modes.h"
#include "screen/platform_ops.h"
#include "viewer/viewer_state.h"

void RedrawPicture() {
    VioScrLock(1, &LockStatus, 0);
    const int32_t rows = PictureHeight > ScreenHeight ? ScreenHeight : PictureHeight;
    const int32_t srcOffset = PictureWidth * PanY;
    const int32_t stride = PictureWidth;
    auto plain = PutBlock8;
    auto clipped = PutBlockClip8;
    const uint32_t bits = CurrentBitsPerPixel();
    if (bits == 24) {
        plain = PutBlock24;
        clipped = PutBlockClip24;
    }
    if (PicturePixels && (bits == 8 || bits == 24)) {
        if (PictureWidth > ScreenWidth) {
            if (PanX > 0)
                clipped(ScreenBase, 0, 0, stride, rows, srcOffset, PanX + ScreenWidth, PanX,
                        PicturePixels);
            else
                plain(ScreenBase, 0, 0, stride, rows, srcOffset, ScreenWidth, PicturePixels);
        } else {
            plain(ScreenBase, 0, 0, stride, rows, srcOffset, PictureWidth, PicturePixels);
        }
    }
    VioScrUnLock(0);
}
