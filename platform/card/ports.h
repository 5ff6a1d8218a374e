// The VGA registers behind the byte-wide I/O ports, with their usual
// meaning: attribute controller (0x3C0), miscellaneous output (0x3C2),
// sequencer (0x3C4/5), DAC (0x3C7/8/9), CRT controller (0x3D4/5) and input
// status 1 (0x3DA). Other ports do nothing and read 0xFF.
#pragma once

#include <cstdint>

// A read of 0x3DA that finds the retrace bit as the read just before it did
// (no other port touched in between) is a program waiting for the bit to
// change: it sleeps until the bit changes, then answers.
uint8_t AdapterPortRead(uint16_t port);
void AdapterPortWrite(uint16_t port, uint8_t value);

// True during the first millisecond of every 1/70 s: the vertical retrace
// of a simulated 70 Hz refresh, on the card's clock (Adapter.clockNanoseconds).
bool AdapterInRetrace();
