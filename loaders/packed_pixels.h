// Tables that turn one byte of packed pixels into index bytes, for the
// formats whose pixels or planes come a bit or a nibble at a time.
#pragma once

#include <cstdint>

// Index bytes of one byte of packed pixels, leftmost pixel in the high bits:
// eight of 1 bit, or two of 4 bits (the rest of the entry unused).
struct PackedByteTable {
    uint8_t pixels[256][8];
};

constexpr PackedByteTable MakePackedByteTable(int bits) {
    PackedByteTable table{};
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (unsigned byte = 0; byte < 256; ++byte)
        for (int i = 0; i < perByte; ++i)
            table.pixels[byte][i] = static_cast<uint8_t>((byte >> (8 - bits * (i + 1))) & mask);
    return table;
}

// Eight pixels of 0 or 1 per byte, bit 7 first.
inline constexpr PackedByteTable OneBitPixels = MakePackedByteTable(1);
// Two pixels of 0 to 15 per byte, the high nibble first.
inline constexpr PackedByteTable FourBitPixels = MakePackedByteTable(4);
