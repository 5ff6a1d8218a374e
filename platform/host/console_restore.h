// What the console display took from the console, and giving it back: the
// display controller's CRTC (with the console's own framebuffer and mode
// on it before), DRM master, the virtual terminal's graphics mode and its
// switching mode. Everything is kept as ready-made ioctl requests, so that
// giving back needs nothing but system calls: it also runs from a signal
// handler when the program is ended while a picture is up.
#pragma once

#include <cstdint>
#include <drm.h>
#include <drm_mode.h>
#include <linux/vt.h>

struct ConsoleRestore {
    // ioctl, or a test's stand-in that records the requests.
    int (*control)(int fd, unsigned long request, void *argument);

    int drmFd;
    bool screenTaken;        // our buffer is on the CRTC...
    drm_mode_crtc savedCrtc; // ...which showed this before, on...
    uint32_t savedConnector; // ...this connector
    bool master;             // this process holds DRM master

    int ttyFd;
    bool graphicsTaken;  // the terminal is in graphics mode...
    int savedKdMode;     // ...and was in this one before
    bool switchingTaken; // the program answers console switches...
    vt_mode savedVtMode; // ...which were handled so before
};

// ioctl itself.
int ConsoleIoctl(int fd, unsigned long request, void *argument);

// Nothing taken yet.
ConsoleRestore NewConsoleRestore(int (*control)(int, unsigned long, void *));

// Puts the console's own picture back on the CRTC and lets go of DRM
// master, as far as they were taken; for a switch to another console and
// on the way out. Taking them back is the display's own work.
void GiveBackScreen(ConsoleRestore *restore);

// Everything back as it was: the screen, then the terminal's text mode (the
// kernel redraws the text) and its switching. Once: a second call, as from
// the exit after a signal, finds nothing left to do.
void GiveBackConsole(ConsoleRestore *restore);
