#include "platform/host/sdl_full_screen.h"

#include <SDL_syswm.h>

namespace {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(TESSALY_HAVE_X11)

// Set by the error handler below while the check runs. Xlib reports a
// window that is gone through a handler that receives no context of ours.
bool XErrorSeen = false;

int NoteXError(Display *, XErrorEvent *) {
    XErrorSeen = true;
    return 0;
}

// The window a property _NET_SUPPORTING_WM_CHECK on w names, or None.
Window SupportingWindow(Display *display, Window w, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window found = None;
    if (XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        found = static_cast<Window>(*reinterpret_cast<unsigned long *>(data));
    if (data) XFree(data);
    return found;
}

// A window manager announces itself with a window that names itself under
// _NET_SUPPORTING_WM_CHECK and that the root window names too; one that has
// ended leaves the root's name pointing nowhere.
bool X11WindowManagerRuns(Display *display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    XSync(display, False);
    XErrorSeen = false;
    auto previous = XSetErrorHandler(NoteXError);
    const Window w = SupportingWindow(display, DefaultRootWindow(display), check);
    bool runs = w != None && SupportingWindow(display, w, check) == w;
    XSync(display, False);
    runs = runs && !XErrorSeen;
    XSetErrorHandler(previous);
    return runs;
}

#endif

// Whether someone grants full screen when SDL asks for it: a window manager
// on X11; on the other video drivers the compositor or the driver itself.
bool FullScreenGranted(SDL_Window *window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(TESSALY_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return X11WindowManagerRuns(info.info.x11.display);
#else
    (void)window;
#endif
    return true;
}

} // namespace

void EnterFullScreen(SDL_Window *window, SdlFullScreen *state) {
    if (state->on) return;
    state->on = true;
    if (FullScreenGranted(window)) {
        state->byHand = false;
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    state->byHand = true;
    SDL_GetWindowPosition(window, &state->windowed.x, &state->windowed.y);
    SDL_GetWindowSize(window, &state->windowed.w, &state->windowed.h);
    SDL_Rect bounds;
    int display = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) return;
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
}

void LeaveFullScreen(SDL_Window *window, SdlFullScreen *state) {
    if (!state->on) return;
    state->on = false;
    if (!state->byHand) {
        SDL_SetWindowFullscreen(window, 0);
        return;
    }
    state->byHand = false;
    SDL_SetWindowSize(window, state->windowed.w, state->windowed.h);
    SDL_SetWindowPosition(window, state->windowed.x, state->windowed.y);
    SDL_SetWindowBordered(window, SDL_TRUE);
}
