/*
 * Takes a window in and out of full screen by SDL's own state or by moving it by hand. Entry picks
 * the way and records it in SdlFullScreen, and leaving undoes that one without asking again. A
 * repeated enter or leave does nothing.
 */
#include "platform/host/sdl_full_screen.h"

#include "platform/host/sdl_library.h"
#include "platform/host/x11_window_manager.h"

namespace {

// Whether someone grants full screen when SDL asks for it: a window manager
// on X11; on the other video drivers the compositor or the driver itself.
bool FullScreenGranted(const SdlLibrary &sdl, SDL_Window *window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(TESSALY_HAVE_X11)
    SDL_SysWMinfo info;
    // SDL checks this version before it fills info, and fails the call without it.
    SDL_VERSION(&info.version);
    const X11Library *x = nullptr;
    if (sdl.SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
        (x = LoadX11(nullptr)))
        return X11WindowManagerRuns(*x, info.info.x11.display);
#else
    (void)sdl;
    (void)window;
#endif
    // Also reached when the X11 functions cannot be loaded: SDL's request is then tried.
    return true;
}

} // namespace

void EnterFullScreen(SDL_Window *window, SdlFullScreen *state) {
    if (state->on) return;
    state->on = true;
    const SdlLibrary &sdl = *LoadSdl(nullptr); // loaded: it made the window
    if (FullScreenGranted(sdl, window)) {
        state->byHand = false;
        sdl.SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    state->byHand = true;
    // Saved before the window moves, as LeaveFullScreen has no other record.
    sdl.SDL_GetWindowPosition(window, &state->windowed.x, &state->windowed.y);
    sdl.SDL_GetWindowSize(window, &state->windowed.w, &state->windowed.h);
    SDL_Rect bounds;
    int display = sdl.SDL_GetWindowDisplayIndex(window);
    // An unknown display (negative index) counts as display 0.
    if (sdl.SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) return;
    sdl.SDL_SetWindowBordered(window, SDL_FALSE);
    sdl.SDL_SetWindowPosition(window, bounds.x, bounds.y);
    sdl.SDL_SetWindowSize(window, bounds.w, bounds.h);
}

void LeaveFullScreen(SDL_Window *window, SdlFullScreen *state) {
    if (!state->on) return;
    state->on = false;
    const SdlLibrary &sdl = *LoadSdl(nullptr); // loaded: it made the window
    if (!state->byHand) {
        sdl.SDL_SetWindowFullscreen(window, 0);
        return;
    }
    state->byHand = false;
    sdl.SDL_SetWindowSize(window, state->windowed.w, state->windowed.h);
    sdl.SDL_SetWindowPosition(window, state->windowed.x, state->windowed.y);
    sdl.SDL_SetWindowBordered(window, SDL_TRUE);
}
