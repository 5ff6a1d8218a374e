// The console display's road where the kernel has no display controller
// driver but a framebuffer device (/dev/fb0, e.g. the firmware's VESA
// framebuffer): its memory is drawn into directly, in the mode and pixel
// format the kernel set at boot, which cannot change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/console_canvas.h"

struct ConsoleFbdev {
    int fd = -1;
    uint8_t *memory = nullptr;
    size_t length = 0;
    ConsoleCanvas canvas{};
};

// Whether a framebuffer device exists here.
bool FbdevExists();

// Opens /dev/fb0 and maps the visible screen of its present mode; false
// with the reason, and nothing open, when it cannot be drawn into.
bool FbdevOpen(ConsoleFbdev *fb, std::string *why);

void FbdevClose(ConsoleFbdev *fb);
