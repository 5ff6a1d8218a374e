// Numbers stored in bytes already in memory, low byte first (the PC
// formats: BMP, PCX, Targa, GIF, FLI) or high byte first (SGI images,
// 16-bit netpbm samples). Every unit that takes a field out of a header or
// a chunk it has read reads it through these.
#pragma once

#include <cstdint>

inline uint16_t LE16At(const uint8_t *bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t LE32At(const uint8_t *bytes) {
    return uint32_t{LE16At(bytes)} | uint32_t{LE16At(bytes + 2)} << 16;
}

inline uint16_t BE16At(const uint8_t *bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

inline uint32_t BE32At(const uint8_t *bytes) {
    return uint32_t{BE16At(bytes)} << 16 | BE16At(bytes + 2);
}
