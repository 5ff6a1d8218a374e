#include "platform/host/monitor_fit.h"

#include <algorithm>
#include <cstdint>

#include "platform/card/adapter.h"

MonitorPlace FitOnMonitor(int width, int height, int roomWidth, int roomHeight) {
    if (width <= 0 || height <= 0 || roomWidth <= 0 || roomHeight <= 0) return {0, 0, 0, 0, false};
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
        if (m.graphics && m.width * m.height > *width * *height) {
            *width = m.width;
            *height = m.height;
        }
    }
}
