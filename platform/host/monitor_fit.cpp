/*
 * Works out, in whole pixels, how large a picture is drawn and where it goes. FitOnMonitor does
 * the scaling, and MonitorWindowSize applies it to the card's largest mode and the desktop less
 * the window's frame, so the window takes the size that mode would fill. MonitorWindowPlace then
 * centres a window of a given size together with its frame.
 */
#include "platform/host/monitor_fit.h"

#include <algorithm>
#include <cstdint>

#include "platform/card/adapter.h"

MonitorPlace FitOnMonitor(int width, int height, int roomWidth, int roomHeight) {
    if (width <= 0 || height <= 0 || roomWidth <= 0 || roomHeight <= 0) return {0, 0, 0, 0, false};
    // Integer division rounds down, so 640 x 480 in 1920 x 1000 gives min(3, 2) = 2: a 1280 x 960
    // picture at (320, 20). Zero means that even 1:1 does not fit.
    const int whole = std::min(roomWidth / width, roomHeight / height);
    int w, h;
    if (whole >= 1) {
        w = width * whole;
        h = height * whole;
    } else if (int64_t{roomWidth} * height <= int64_t{roomHeight} * width) {
        w = roomWidth; // the width limits: the height follows the shape
        h = std::max(1, static_cast<int>(int64_t{roomWidth} * height / width));
    } else {
        h = roomHeight;
        w = std::max(1, static_cast<int>(int64_t{roomHeight} * width / height));
    }
    return {(roomWidth - w) / 2, (roomHeight - h) / 2, w, h, whole < 1};
}

void CardLargestMode(int *width, int *height) {
    AdapterInit();
    *width = 640;
    *height = 480;
    for (const AdapterMode &m : Adapter.modes) {
        // Compares by area, and strictly, so of equally large modes the first stays.
        if (m.graphics && m.width * m.height > *width * *height) {
            *width = m.width;
            *height = m.height;
        }
    }
}

void MonitorWindowSize(const DesktopArea &usable, const WindowFrame &frame, int *width,
                       int *height) {
    int modeWidth, modeHeight;
    CardLargestMode(&modeWidth, &modeHeight);
    if (usable.width <= 0 || usable.height <= 0) { // the desktop's size is not known
        *width = modeWidth;
        *height = modeHeight;
        return;
    }
    // A frame wider than the desktop, as a broken window manager may claim,
    // leaves the smallest window, not none.
    const int roomWidth = std::max(usable.width - frame.left - frame.right, 1);
    const int roomHeight = std::max(usable.height - frame.top - frame.bottom, 1);
    const MonitorPlace place = FitOnMonitor(modeWidth, modeHeight, roomWidth, roomHeight);
    *width = std::max(place.width, 1);
    *height = std::max(place.height, 1);
}

void MonitorWindowPlace(const DesktopArea &usable, const WindowFrame &frame, int width, int height,
                        int *x, int *y) {
    const int outerWidth = width + frame.left + frame.right;
    const int outerHeight = height + frame.top + frame.bottom;
    *x = usable.x + std::max((usable.width - outerWidth) / 2, 0);
    *y = usable.y + std::max((usable.height - outerHeight) / 2, 0);
}
