// The Linux console without a display server: SDL then draws through the
// kernel's display devices (/dev/dri) and reads keys from /dev/input. A user
// outside the groups that may open them would get a screen no key can
// leave, so the program names the missing group and ends instead.
#pragma once

#include <string>

struct ConsoleAccess {
    bool displayServer;  // DISPLAY or WAYLAND_DISPLAY is set
    bool virtualConsole; // standard input is a virtual console
    std::string card;    // first /dev/dri/card*, "" when there is none
    bool cardOpens;      // some card opens for reading and writing
    std::string event;   // first /dev/input/event*, "" when there is none
    bool eventOpens;     // some event device opens for reading
};

// True for the names of the Linux virtual consoles: /dev/tty1 ... and
// /dev/console.
bool IsVirtualConsoleName(const char *name);

// The one line to print, or "" when SDL may go ahead: only on a virtual
// console without a display server, for devices that exist but do not open.
std::string ConsoleAccessMessage(const ConsoleAccess &access);

// Looks at this machine: environment, standard input and the devices.
ConsoleAccess ProbeConsoleAccess();
