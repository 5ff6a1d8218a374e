// The terminal's state while the program reads single keys from it or draws
// pictures in it: its settings are saved and input becomes raw and
// unechoed; for pictures the output also moves to the alternate screen with
// the cursor hidden. Every way out gives the terminal back exactly as it
// was: the normal leave, exit(), and the signals that end the program
// (SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, and SIGINT and
// SIGTERM while nothing else handles them), which then take their default
// action.
#pragma once

#include <cstddef>

// Saves the settings of the terminal on inputFd and makes its input raw and
// unechoed (Ctrl-C still interrupts; Ctrl-Z and Ctrl-\ become keys). With
// fullScreen, outputFd shows the alternate screen, cleared, cursor hidden.
// False, and nothing changed, when inputFd is no terminal or the terminal
// is already taken.
bool TtyEnter(int inputFd, int outputFd, bool fullScreen);

// Gives the terminal back as TtyEnter found it; nothing when not entered.
// Unread input is dropped after full screen, so that keys meant for the
// pictures do not reach the shell.
void TtyLeave();

bool TtyEntered();
bool TtyFullScreen();

// Bytes sent first when the terminal is given back (e.g. deleting images
// the terminal keeps); at most 63 bytes.
void TtySetLeaveBytes(const char *bytes);

// A function run first whenever the terminal is given back, on every way
// out listed above: what else the program took from the terminal (the
// console's graphics mode) is given back with it. It runs inside signal
// handlers too, so it may only make system calls. Null for none.
void TtySetLeaveHook(void (*hook)());

// Writes all of text to fd, going on after partial writes and interruptions.
bool WriteAllBytes(int fd, const char *text, size_t length);
