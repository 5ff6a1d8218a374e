#include "platform/host/x11_window_manager.h"

#ifdef TESSALY_HAVE_X11

#include <X11/Xatom.h>

namespace {

// Set by the error handler below while the check runs. Xlib reports a
// window that is gone through a handler that receives no context of ours.
bool XErrorSeen = false;

int NoteXError(Display *, XErrorEvent *) {
    XErrorSeen = true;
    return 0;
}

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
    x.XSync(display, False);
    XErrorSeen = false;
    auto previous = x.XSetErrorHandler(NoteXError);
    const Window w = SupportingWindow(x, display, DefaultRootWindow(display), check);
    bool runs = w != None && SupportingWindow(x, display, w, check) == w;
    x.XSync(display, False);
    runs = runs && !XErrorSeen;
    x.XSetErrorHandler(previous);
    return runs;
}

#endif
