// Whether a window manager runs on an X display: one grants full screen
// when asked; without one the window is moved over the whole screen by hand.
#pragma once

#ifdef TESSALY_HAVE_X11

#include "platform/host/x11_library.h"

bool X11WindowManagerRuns(const X11Library &x, Display *display);

#endif
