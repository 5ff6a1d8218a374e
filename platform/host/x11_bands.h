// Pixels sent to a window on X11 in bands of whole rows, through two small
// images used in turn, both in one piece of memory shared with the X server
// where it can (the pixels then never pass through the connection), else
// sent through it. While the server copies one band the next is written
// into the other image, and the same few pages serve a whole picture: a
// large picture costs no more fresh memory than a small one.
#pragma once

#ifdef TESSALY_HAVE_X11

#include <cstdint>
#include <vector>

#include "platform/host/x11_library.h"

struct X11Bands {
    const X11Library *x = nullptr;
    Display *display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual *visual = nullptr; // 24-bit true colour, 0x00RRGGBB words

    XImage *images[2] = {nullptr, nullptr};
    bool sending[2] = {false, false}; // a band sent from it may not be copied yet
    XShmSegmentInfo shm{};            // the memory of both, when shared
    bool shared = false;
    std::vector<uint32_t> own; // the memory of both, when not shared
    int width = 0, height = 0; // of each image: the band's width, its most rows
    int pitch = 0;             // pixels from one row of an image to the next

    // The band being filled: image, place in the window, rows so far.
    int current = 0;
    int left = 0, top = 0, rows = 0;
};

// Readies images for bands `width` pixels wide and up to `height` rows
// (made anew when these change); false when none can be made.
bool X11ReadyBands(X11Bands *bands, int width, int height);

// Where to write `rows` rows of pixels (pitch bands->pitch) that go to the
// window at (x, y): below the rows of the band being filled when they
// continue it and fit, else at the top of a new band (the one being filled
// is sent first).
uint32_t *X11BandRows(X11Bands *bands, int x, int y, int rows);

// Sends the band being filled, if it has rows, and flushes the connection.
void X11SendBand(X11Bands *bands);

// Lets go of the images (before the window or the connection goes).
void X11ReleaseBands(X11Bands *bands);

#endif
