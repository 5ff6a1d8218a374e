// The `terminal` display: pictures drawn in the terminal itself.
#include "platform/display_backends.h"

bool TerminalAvailable() {
    return false;
}
void TerminalModeChanged() {}
void TerminalPresent(bool) {}
void TerminalPump(bool) {}
