// Recording of what the program asks of the adapter, so tests can assert
// exact port, bank, mode and tone sequences without a display, and, when
// asked, of when the screen is shown.
#pragma once

#include <cstdint>
#include <vector>

enum TraceKind : uint8_t {
    TracePortWrite,   // a = port, b = value
    TraceBankRequest, // a = function (1 select, 0 query), b = bank, c = mode type, d = selector
    TraceModeRequest, // a = type bits, b = colour bits, c = width, d = height, e = result
    TraceTone,        // a = frequency, b = duration
    TraceShow,        // a = width, b = height: the display showed the screen
};

// Whether a trace also records each time the display shows the screen (the
// moments a real display presents, for every display, `none` included).
enum TraceScope : uint8_t { TraceRequests, TraceRequestsAndShows };

struct TraceEvent {
    TraceKind kind;
    uint32_t a, b, c, d, e;
    bool operator==(const TraceEvent &) const = default;
};

void StartTrace(TraceScope scope = TraceRequests);
void StopTrace();
bool Tracing();
void TraceRecord(TraceKind kind, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
                 uint32_t e = 0);
// The events recorded since StartTrace.
const std::vector<TraceEvent> &TraceEvents();
