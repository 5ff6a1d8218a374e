/*
 * Resets the kernel's peak counter, notes the resident size, runs the work and subtracts that size
 * from the new peak. The reset must come first, or an earlier, higher peak would be counted.
 */
#include "tests/support/resident_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A field of /proc/self/status in KiB, or -1.
long StatusKiB(const char *field) {
    FILE *status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    size_t length = strlen(field);
    while (fgets(line, sizeof line, status))
        if (strncmp(line, field, length) == 0 && line[length] == ':')
            value = atol(line + length + 1);
    fclose(status);
    return value;
}

} // namespace

long PeakGrowthKiB(const std::function<void()> &work) {
    FILE *clear = fopen("/proc/self/clear_refs", "w");
    if (!clear) return -1;
    bool reset = fputs("5", clear) >= 0; // 5 resets the peak to the current size
    // The buffered write may reach the kernel only at fclose, so a refusal can show up here.
    if (fclose(clear) != 0 || !reset) return -1;
    long before = StatusKiB("VmRSS");
    work();
    long peak = StatusKiB("VmHWM");
    return before < 0 || peak < 0 ? -1 : peak - before;
}
