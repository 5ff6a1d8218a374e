// A small writer of FLI animations (320 x 200, 256 colours, magic 0xAF11)
// for the player's tests: chunks by hand, or whole pictures encoded with
// byte runs and line deltas.
#pragma once

#include <cstdint>
#include <vector>

constexpr int FliWidth = 320;
constexpr int FliHeight = 200;
constexpr int FliPixels = FliWidth * FliHeight;

using FliBytes = std::vector<uint8_t>;
using FliPicture = std::vector<uint8_t>; // FliPixels palette indices, rows top first

// One chunk: its size (header and pad included), its type, its data, and a
// pad byte after odd-length data of the colour, line delta and byte run types.
FliBytes FliChunk(uint16_t type, const FliBytes &data);

// Colour chunk data. Each packet skips `skip` colours, then sets the colours
// whose 6-bit red, green, blue triples follow (256 colours are written as
// the count 0).
struct FliColourPacket {
    uint8_t skip;
    FliBytes rgb;
};
FliBytes FliColourData(const std::vector<FliColourPacket> &packets);

// Byte run chunk data holding a whole picture.
FliBytes FliByteRunData(const FliPicture &picture);

// Line delta chunk data turning `from` into `to`; only the lines from the
// first to the last changed one are written.
FliBytes FliLineDeltaData(const FliPicture &from, const FliPicture &to);

// Line delta chunk data of `lines` lines from `firstLine` on, each holding
// one packet that copies `value` into the line's first pixel. Lines at or
// past the frame's last one are written like the others.
FliBytes FliLineDeltaLines(uint16_t firstLine, uint16_t lines, uint8_t value);

// A frame: the 16-byte header (size, magic 0xF1FA, chunk count) and its chunks.
FliBytes FliFrame(const std::vector<FliBytes> &chunks);

// A file: the 128-byte header (size, magic 0xAF11, frame count, 320 x 200,
// depth 8, speed in 1/70 s) and the frames. The frame count is
// frames.size() - 1 (the last frame being the ring frame) unless given.
FliBytes FliFile(const std::vector<FliBytes> &frames, uint16_t speed = 0, int frameCount = -1);

// A whole animation of pictures 0 to N - 1 under one palette (768 6-bit
// values): frame 0 holds the colours and a byte run, frames 1 to N - 1 line
// deltas, and the ring frame the delta from picture N - 1 back to picture 0.
FliBytes FliAnimation(const FliBytes &palette, const std::vector<FliPicture> &pictures,
                      uint16_t speed = 0);
