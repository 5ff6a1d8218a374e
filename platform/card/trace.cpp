#include "platform/card/trace.h"

namespace {

// What the program asked of the card since StartTrace. Process-wide like the
// card itself: the video services that record here are called without any
// context, and a test reads the log after the calls it made.
struct TraceLog {
    bool on = false;
    TraceScope scope = TraceRequests;
    std::vector<TraceEvent> events;
};

// The trace of the one card, written by its services wherever they are
// called from, as the card's state record is.
TraceLog Log;

} // namespace

void StartTrace(TraceScope scope) {
    Log.events.clear();
    Log.on = true;
    Log.scope = scope;
}

void StopTrace() {
    Log.on = false;
}

bool Tracing() {
    return Log.on;
}

void TraceRecord(TraceKind kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    if (!Log.on || (kind == TraceShow && Log.scope != TraceRequestsAndShows)) return;
    Log.events.push_back({kind, a, b, c, d, e});
}

const std::vector<TraceEvent> &TraceEvents() {
    return Log.events;
}
