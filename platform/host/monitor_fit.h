// Where a mode's picture goes on the monitor the window stands for: the
// window's own size is chosen once from the desktop, and every mode is
// placed in whatever the window really measures at the time.
#pragma once

struct MonitorPlace {
    int x, y, width, height;
    bool smooth; // scaled down: drawn with smooth sampling, not nearest pixels
};

// A width x height picture on a room of roomWidth x roomHeight pixels: the
// largest whole-number scale that fits, centred; where even 1:1 does not
// fit, the largest size of its shape that does. All zero for an empty
// picture or room.
MonitorPlace FitOnMonitor(int width, int height, int roomWidth, int roomHeight);

// The card's largest graphics mode (640 x 480 at least): what the monitor
// must hold.
void CardLargestMode(int *width, int *height);
