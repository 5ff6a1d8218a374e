/*
 * Finds out whether a user on a bare Linux console lacks the rights to the display or input
 * devices, and words the advice to print. ProbeConsoleAccess gathers the facts from the machine,
 * and ConsoleAccessMessage decides from those facts alone, so its cases can be checked with
 * made-up values.
 */
#include "platform/host/console_access.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

namespace {

// A variable that is set but empty counts as not set.
bool Set(const char *name) {
    const char *value = getenv(name);
    return value && *value;
}

// The first of the devices matching pattern, and whether any of them opens.
void ProbeDevices(const char *pattern, int flags, std::string *first, bool *opens) {
    first->clear();
    *opens = false;
    glob_t found{};
    if (glob(pattern, 0, nullptr, &found) == 0) {
        // Stops at the first device that opens, while *first keeps the first name matched, even if
        // a later one opened.
        for (size_t i = 0; i < found.gl_pathc && !*opens; ++i) {
            if (first->empty()) *first = found.gl_pathv[i];
            int fd = open(found.gl_pathv[i], flags | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) {
                *opens = true;
                close(fd);
            }
        }
    }
    globfree(&found);
}

} // namespace

bool IsVirtualConsoleName(const char *name) {
    if (!name) return false;
    if (strcmp(name, "/dev/console") == 0) return true;
    // Rejects /dev/tty itself, and the digit test below rejects names such as /dev/ttyS0.
    if (strncmp(name, "/dev/tty", 8) != 0 || name[8] == '\0') return false;
    for (const char *p = name + 8; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

std::string ConsoleAccessMessage(const ConsoleAccess &a) {
    if (a.displayServer || !a.virtualConsole) return "";
    bool noCard = !a.card.empty() && !a.cardOpens;
    bool noEvent = !a.event.empty() && !a.eventOpens;
    if (noCard && noEvent)
        return "tessaly: cannot open " + a.card + " and " + a.event +
               ": add yourself to the groups video and input, or use TESSALY_DISPLAY=terminal";
    if (noCard)
        return "tessaly: cannot open " + a.card +
               ": add yourself to the group video, or use TESSALY_DISPLAY=terminal";
    if (noEvent)
        return "tessaly: cannot open " + a.event +
               ": add yourself to the group input, or use TESSALY_DISPLAY=terminal";
    return "";
}

ConsoleAccess ProbeConsoleAccess() {
    ConsoleAccess a{};
    a.displayServer = Set("DISPLAY") || Set("WAYLAND_DISPLAY");
    // ttyname may return null, which IsVirtualConsoleName answers with false.
    a.virtualConsole = isatty(STDIN_FILENO) && IsVirtualConsoleName(ttyname(STDIN_FILENO));
    // The devices are not touched when the answer cannot depend on them; their fields stay empty
    // and false.
    if (a.displayServer || !a.virtualConsole) return a;
    ProbeDevices("/dev/dri/card*", O_RDWR, &a.card, &a.cardOpens);
    ProbeDevices("/dev/input/event*", O_RDONLY, &a.event, &a.eventOpens);
    return a;
}
