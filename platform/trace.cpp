/*
 * Keeps an in-memory list of events behind an on/off flag; stopping leaves the list readable, and
 * the next start empties it.
 */
#include "platform/trace.h"

namespace {
bool traceOn = false;
std::vector<TraceEvent> events;
} // namespace

void StartTrace() {
    events.clear();
    traceOn = true;
}

void StopTrace() {
    traceOn = false;
}

bool Tracing() {
    return traceOn;
}

void TraceRecord(TraceKind kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    if (traceOn) events.push_back({kind, a, b, c, d, e});
}

const std::vector<TraceEvent> &TraceEvents() {
    return events;
}
