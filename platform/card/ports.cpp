#include "platform/card/ports.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/card/adapter.h"

namespace {

// The simulated refresh: 70 frames a second, each beginning with a vertical
// retrace of one millisecond.
constexpr int64_t FrameNs = 1'000'000'000 / 70;
constexpr int64_t RetraceNs = 1'000'000;

int64_t CardClock() {
    using namespace std::chrono;
    return Adapter.clockNanoseconds
               ? Adapter.clockNanoseconds()
               : duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

uint8_t InputStatus(int64_t ns) {
    return ns % FrameNs < RetraceNs ? 0x09 : 0x00; // vertical retrace and display disabled
}

// Sleeps until the retrace bit next changes: the end of the retrace under
// way, or the start of the next one.
void SleepUntilStatusChanges(int64_t now) {
    const int64_t phase = now % FrameNs;
    const int64_t left = phase < RetraceNs ? RetraceNs - phase : FrameNs - phase;
    if (Adapter.sleepNanoseconds) {
        Adapter.sleepNanoseconds(left);
        return;
    }
    if (Adapter.clockNanoseconds) return; // a test's clock the host cannot sleep on
    // The card's clock is the monotonic clock: sleeping to an absolute time
    // on it keeps the retrace's timing however late the sleep began. A
    // signal ends the sleep early; the caller then simply reads again.
    const int64_t until = now + left;
    const timespec at{static_cast<time_t>(until / 1'000'000'000),
                      static_cast<long>(until % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// Input status 1. A program waits for the retrace by reading this port until
// bit 3 changes; a read that finds the bit as the last one did is such a
// wait, and sleeps until the change instead of letting it spin.
uint8_t ReadInputStatus() {
    int64_t now = CardClock();
    uint8_t status = InputStatus(now);
    if (Adapter.statusReadLast && status == Adapter.lastStatus) {
        SleepUntilStatusChanges(now);
        now = CardClock();
        status = InputStatus(now);
    }
    Adapter.statusReadLast = true;
    Adapter.lastStatus = status;
    return status;
}

} // namespace

bool AdapterInRetrace() {
    return InputStatus(CardClock()) & 0x08;
}

uint8_t AdapterPortRead(uint16_t port) {
    AdapterInit();
    if (port != 0x3DA) Adapter.statusReadLast = false;
    switch (port) {
    case 0x3C9: { // DAC data: components of the read index, advancing after blue
        uint8_t v = Adapter.dac[Adapter.dacReadIndex * 3 + Adapter.dacReadComponent];
        if (++Adapter.dacReadComponent == 3) {
            Adapter.dacReadComponent = 0;
            Adapter.dacReadIndex++;
        }
        return v;
    }
    case 0x3C5: return Adapter.sequencer[Adapter.sequencerIndex & 7];
    case 0x3D5: return Adapter.crt[Adapter.crtIndex & 31];
    case 0x3DA: // input status 1; reading it resets the attribute flip-flop
        Adapter.attributeExpectsIndex = true;
        return ReadInputStatus();
    default: return 0xFF;
    }
}

void AdapterPortWrite(uint16_t port, uint8_t value) {
    AdapterInit();
    Adapter.statusReadLast = false;
    switch (port) {
    case 0x3C0: // attribute controller: index and data alternate
        if (Adapter.attributeExpectsIndex) {
            if ((Adapter.attributeIndex ^ value) & 0x20) Adapter.dacGeneration++;
            Adapter.attributeIndex = value;
        } else {
            Adapter.attributeRegisters[Adapter.attributeIndex & 31] = value;
        }
        Adapter.attributeExpectsIndex = !Adapter.attributeExpectsIndex;
        break;
    case 0x3C2: Adapter.miscOutput = value; break;
    case 0x3C4: Adapter.sequencerIndex = value; break;
    case 0x3C5: Adapter.sequencer[Adapter.sequencerIndex & 7] = value; break;
    case 0x3C7:
        Adapter.dacReadIndex = value;
        Adapter.dacReadComponent = 0;
        break;
    case 0x3C8:
        Adapter.dacWriteIndex = value;
        Adapter.dacWriteComponent = 0;
        break;
    case 0x3C9: // DAC data: 6-bit components, the index advancing after blue
        Adapter.dac[Adapter.dacWriteIndex * 3 + Adapter.dacWriteComponent] = value & 0x3F;
        Adapter.dacGeneration++;
        if (++Adapter.dacWriteComponent == 3) {
            Adapter.dacWriteComponent = 0;
            Adapter.dacWriteIndex++;
        }
        break;
    case 0x3D4: Adapter.crtIndex = value; break;
    case 0x3D5: {
        uint8_t index = Adapter.crtIndex & 31;
        // Bit 7 of register 0x11 protects registers 0 to 7.
        if (index <= 7 && (Adapter.crt[0x11] & 0x80)) break;
        Adapter.crt[index] = value;
        break;
    }
    default: break;
    }
}
