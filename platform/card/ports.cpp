#include "platform/card/ports.h"

#include <chrono>

#include "platform/card/adapter.h"

bool AdapterInRetrace() {
    using namespace std::chrono;
    constexpr int64_t period = 1'000'000'000 / 70;
    const int64_t ns =
        Adapter.clockNanoseconds
            ? Adapter.clockNanoseconds()
            : duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return ns % period < 1'000'000;
}

uint8_t AdapterPortRead(uint16_t port) {
    AdapterInit();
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
        return AdapterInRetrace() ? 0x09 : 0x00;
    default: return 0xFF;
    }
}

void AdapterPortWrite(uint16_t port, uint8_t value) {
    AdapterInit();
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
