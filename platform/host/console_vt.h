// The virtual terminal the console display shows on: put in graphics mode
// while a picture is up (the kernel then draws no text over it), and
// switched to another console (Ctrl+Alt+Fn) only when the program agrees:
// the kernel asks by a signal, the program lets go of the screen and says
// so, and is told by another signal when its console is in front again.
#pragma once

#include <string>

#include "platform/host/console_restore.h"

// Whether fd is a Linux virtual terminal.
bool IsVirtualTerminal(int fd);

// Whether fd's virtual terminal is the one in front; "" when it is, else
// why not in words.
std::string VirtualTerminalInFront(int fd);

// Puts the terminal on fd in graphics mode and takes its switching, noting
// both in restore; false with the reason when the terminal refuses (it is
// not the program's controlling terminal, say).
bool TakeVirtualTerminal(int fd, ConsoleRestore *restore, std::string *why);

// What the kernel asked since the last look: to let go of the screen for
// another console, or that the program's console is in front again.
enum ConsoleSwitch { SwitchNone, SwitchAway, SwitchBack };
ConsoleSwitch TakeConsoleSwitch();

// Answers a switch away (after the screen was given back) or back.
void AllowSwitchAway(int fd);
void AcknowledgeSwitchBack(int fd);

// The signals the switch requests arrive by, for the waits they must end.
extern const int ConsoleSwitchSignals[2];

// A tone of that frequency and length from the PC speaker, as the console
// plays it; false where the terminal will not.
bool ConsoleTone(int fd, unsigned frequency, unsigned milliseconds);
