// An X server of the tests' own (Xvfb), optionally with a window manager,
// for running the viewer's `sdl` display where a person's desktop would be.
#pragma once

#include <string>
#include <sys/types.h>

// Owns the server (and the window manager): both end with it.
struct XServer {
    pid_t server = -1;
    pid_t windowManager = -1;
    std::string display; // ":N", empty until started
    ~XServer();
};

// True when Xvfb and xdotool are installed.
bool HaveXServerTools();

// Starts Xvfb with one screen of the given size ("1600x1200x24") on a display
// number it picks itself, and waits until a client can talk to it. False,
// with the server gone, when it does not come up.
bool StartXServer(XServer *x, const std::string &screen);

// Starts a window manager (e.g. "openbox") on the server and waits until it
// manages the screen. False when it is not installed or does not come up.
bool StartWindowManager(XServer *x, const std::string &program);

// Runs a shell command with DISPLAY set to the server; its status, and its
// standard output in *out.
int RunOnServer(const XServer &x, const std::string &command, std::string *out = nullptr);
