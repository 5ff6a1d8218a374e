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

// A rectangle of the desktop, such as its usable area.
struct DesktopArea {
    int x, y, width, height;
};

// The frame a window manager draws around a window (title bar, borders), in
// pixels on each side.
struct WindowFrame {
    int left, right, top, bottom;
};

// The frame assumed where a window manager runs but has not said what it
// draws: room for a title bar.
inline constexpr WindowFrame GuessedFrame{0, 0, 40, 0};

// The window's size, chosen once: the card's largest mode at the largest
// whole-number scale that fits the desktop's usable area less the window's
// frame, or the largest size of its shape that fits; the largest mode
// itself where the usable area is not known (0 x 0).
void MonitorWindowSize(const DesktopArea &usable, const WindowFrame &frame, int *width,
                       int *height);

// Where a width x height window goes so that it and its frame sit centred
// in the usable area (its frame's top-left corner; the window itself is
// frame.left and frame.top further in). Where the window and its frame are
// larger than the area, their top-left corner is the area's.
void MonitorWindowPlace(const DesktopArea &usable, const WindowFrame &frame, int width, int height,
                        int *x, int *y);
