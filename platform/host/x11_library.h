// The functions of Xlib (and of its shared-memory extension) that the
// window calls, from libX11 and libXext opened when a window is first asked
// for.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <functional>
#include <string>

#define TESSALY_X11_FUNCTIONS(F)                                                                   \
    F(XOpenDisplay)                                                                                \
    F(XCloseDisplay)                                                                               \
    F(XConnectionNumber)                                                                           \
    F(XSetErrorHandler)                                                                            \
    F(XSetIOErrorHandler)                                                                          \
    F(XSync)                                                                                       \
    F(XFlush)                                                                                      \
    F(XFree)                                                                                       \
    F(XInternAtom)                                                                                 \
    F(XGetWindowProperty)                                                                          \
    F(XChangeProperty)                                                                             \
    F(XDeleteProperty)                                                                             \
    F(XMatchVisualInfo)                                                                            \
    F(XCreateColormap)                                                                             \
    F(XFreeColormap)                                                                               \
    F(XCreateWindow)                                                                               \
    F(XDestroyWindow)                                                                              \
    F(XMapWindow)                                                                                  \
    F(XMoveResizeWindow)                                                                           \
    F(XSetWMProtocols)                                                                             \
    F(XSetWMNormalHints)                                                                           \
    F(XSendEvent)                                                                                  \
    F(XPending)                                                                                    \
    F(XNextEvent)                                                                                  \
    F(XLookupString)                                                                               \
    F(XkbSetDetectableAutoRepeat)                                                                  \
    F(XCreateGC)                                                                                   \
    F(XFreeGC)                                                                                     \
    F(XCreateImage)                                                                                \
    F(XPutImage)                                                                                   \
    F(XClearArea)

// The shared-memory extension: optional, pictures then go through the
// connection.
#define TESSALY_XSHM_FUNCTIONS(F)                                                                  \
    F(XShmQueryExtension)                                                                          \
    F(XShmCreateImage)                                                                             \
    F(XShmAttach)                                                                                  \
    F(XShmDetach)                                                                                  \
    F(XShmPutImage)

struct X11Library {
#define TESSALY_X11_SLOT(name) decltype(&::name) name = nullptr;
    TESSALY_X11_FUNCTIONS(TESSALY_X11_SLOT)
    TESSALY_XSHM_FUNCTIONS(TESSALY_X11_SLOT)
#undef TESSALY_X11_SLOT
    bool haveShm = false; // the XShm functions are there
};

// Xlib's functions, loaded on the first call; null when libX11 cannot be
// loaded, with the reason in *error.
const X11Library *LoadX11(std::string *error);

// Asks what `requests` sends after all that was asked before and waits for
// the server's answers; false when it refused any (an X error came back).
// Errors of other requests go on as before.
bool X11Accepted(const X11Library &x, Display *display, const std::function<void()> &requests);
