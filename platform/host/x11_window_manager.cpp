#include "platform/host/x11_window_manager.h"

#ifdef TESSALY_HAVE_X11

#include <X11/Xatom.h>

namespace {

// The window a property _NET_SUPPORTING_WM_CHECK on w names, or None.
Window SupportingWindow(const X11Library &x, Display *display, Window w, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window found = None;
    if (x.XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                             &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        found = static_cast<Window>(*reinterpret_cast<unsigned long *>(data));
    if (data) x.XFree(data);
    return found;
}

} // namespace

// A window manager announces itself with a window that names itself under
// _NET_SUPPORTING_WM_CHECK and that the root window names too; one that has
// ended leaves the root's name pointing nowhere.
bool X11WindowManagerRuns(const X11Library &x, Display *display) {
    const Atom check = x.XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    // A window that is gone makes the server answer with an error.
    bool runs = false;
    const bool answered = X11Accepted(x, display, [&] {
        const Window w = SupportingWindow(x, display, DefaultRootWindow(display), check);
        runs = w != None && SupportingWindow(x, display, w, check) == w;
    });
    return runs && answered;
}

#endif
