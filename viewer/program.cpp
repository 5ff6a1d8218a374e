#include "viewer/program.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "loaders/load_settings.h"
#include "loaders/terminal_text.h"
#include "screen/catalogue.h"
#include "viewer/startup.h"
#include "viewer/usage.h"

int32_t ParseResolution(const char *text) {
    while (isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

int ProgramEntry(int argc, char **argv) {
    CurrentMode = Mode640x480x256;
    const char *first = argc >= 2 ? argv[1] : nullptr;
    const bool helpAsked = first && (strcmp(first, "-h") == 0 || strcmp(first, "--help") == 0);
    if (!first || first[0] == '?' || (first[0] != '\0' && first[1] == '?') || helpAsked) {
        // The screen waits for a key only where someone can see it and
        // press one; asked for help, the program answers and ends.
        const bool seen = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
        ShowUsage(helpAsked ? UsageEnd::Printed
                  : seen    ? UsageEnd::WaitForKey
                            : UsageEnd::PrintedAndBoxed);
        return 0;
    }
    if (strcmp(first, "--version") == 0) {
        printf("tessaly %s\n", TESSALY_VERSION);
        return 0;
    }
    // A limit that cannot be read is not taken for the default: the user
    // meant something else.
    if (const UnreadableSetting setting = FindUnreadableLoadSetting(); setting.name) {
        fprintf(stderr, "tessaly: %s=%s is not a memory limit; %s\n", setting.name,
                TerminalSafeText(setting.text).c_str(), setting.forms);
        return -1;
    }
    return RunViewer(first, argc == 3 ? ParseResolution(argv[2]) : 1280);
}
