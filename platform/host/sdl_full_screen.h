// Full screen for the `sdl` display's window, the same with or without a
// window manager. Where one runs, the desktop's own full screen
// (SDL_WINDOW_FULLSCREEN_DESKTOP; the display's mode is never changed).
// On a bare X server no one grants that request, yet SDL takes the window
// for resized: there the window itself is moved over the whole display and
// put back afterwards.
#pragma once

#include <SDL.h>

struct SdlFullScreen {
    bool on = false;
    bool byHand = false; // the window was moved and resized, not SDL's state
    SDL_Rect windowed{}; // its place and size before, when byHand
};

void EnterFullScreen(SDL_Window *window, SdlFullScreen *state);

// Gives the window back its place and size from before.
void LeaveFullScreen(SDL_Window *window, SdlFullScreen *state);
