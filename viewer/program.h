#pragma once

#include <cstdint>

// The program: arguments, usage screen, sniffing, then the viewer.
int ProgramEntry(int argc, char **argv);

// A decimal number in the manner of the C library's string-to-integer
// conversion: white space, an optional sign, digits up to the first other
// character; 0 without digits. Values beyond 32 bits are held at the limit.
int32_t ParseResolution(const char *text);
