/*
 * Builds FLI animations in memory, from single packets up to a whole file. Pictures are encoded as
 * byte-run data or as the difference between two pictures, FliChunk and FliFrame wrap the data
 * with their sizes, and FliFile puts the header in front. FliAnimation goes through all these
 * steps for a list of pictures. Counts and sizes that come before their data are either summed up
 * first or written as a placeholder and filled in afterwards.
 */
#include "tests/support/fli_fixtures.h"

#include <cstdlib>

#include "tests/support/test_files.h"

namespace {

constexpr uint16_t TypeColour = 11, TypeLineDelta = 12, TypeByteRun = 15;

// Length of the run of equal pixels starting at x, at most limit.
int RunLength(const uint8_t *line, int x, int end, int limit) {
    // x must lie before end, as the pixel at x is counted without a test; the result is at least
    // 1.
    int n = 1;
    while (x + n < end && n < limit && line[x + n] == line[x])
        ++n;
    return n;
}

// Appends packets for line[x, end): a replicate packet for three or more
// equal pixels, a copy packet otherwise. The size byte of a replicate is
// positive when `replicatePositive` (byte run) and negative otherwise (line
// delta). Each packet is preceded by a skip byte when `skips` is given; the
// first gets *skips, the rest 0.
void PutPackets(FliBytes &out, int &packetCount, const uint8_t *line, int x, int end,
                bool replicatePositive, int *skips) {
    while (x < end) {
        if (skips) {
            out.push_back(static_cast<uint8_t>(*skips));
            *skips = 0;
        }
        ++packetCount;
        // The size is a signed byte, from -128 to 127, so whichever kind of packet is written as
        // negative may hold 128 pixels and the other only 127. As byte run, the pixels 5 5 5 5 7 8
        // become 4, 5 and then -2, 7, 8.
        int run = RunLength(line, x, end, replicatePositive ? 127 : 128);
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(replicatePositive ? run : -run));
            out.push_back(line[x]);
            x += run;
            continue;
        }
        int n = 0;
        const int limit = replicatePositive ? 128 : 127;
        // A copy packet ends where three equal pixels begin, since those are shorter as a
        // replicate packet. Looking three pixels ahead is enough to decide that.
        while (x + n < end && n < limit && RunLength(line, x + n, end, 3) < 3)
            ++n;
        if (n == 0) n = 1;
        out.push_back(static_cast<uint8_t>(replicatePositive ? -n : n));
        out.insert(out.end(), line + x, line + x + n);
        x += n;
    }
}

void CheckPacketCount(int count) {
    if (count > 255) abort(); // the writer's own limit: one count byte per line
}

} // namespace

FliBytes FliChunk(uint16_t type, const FliBytes &data) {
    // Chunks of these three types are padded to an even length, and the stored size counts the
    // padding: 3 bytes of data give 6 + 3 + 1 = 10. Other types are written exactly as given.
    const bool padded = (type == TypeColour || type == TypeLineDelta || type == TypeByteRun) &&
                        data.size() % 2 == 1;
    FliBytes out;
    PutLE32(out, static_cast<uint32_t>(6 + data.size() + (padded ? 1 : 0)));
    PutLE16(out, type);
    out.insert(out.end(), data.begin(), data.end());
    if (padded) out.push_back(0);
    return out;
}

FliBytes FliColourData(const std::vector<FliColourPacket> &packets) {
    FliBytes out;
    PutLE16(out, static_cast<uint32_t>(packets.size()));
    for (const FliColourPacket &p : packets) {
        out.push_back(p.skip);
        out.push_back(static_cast<uint8_t>(p.rgb.size() / 3)); // 256 wraps to 0
        out.insert(out.end(), p.rgb.begin(), p.rgb.end());
    }
    return out;
}

FliBytes FliByteRunData(const FliPicture &picture) {
    FliBytes out;
    for (int y = 0; y < FliHeight; ++y) {
        // The count byte comes before the packets but is known only after them, so its place is
        // kept and filled in below.
        const size_t countAt = out.size();
        out.push_back(0);
        int count = 0;
        PutPackets(out, count, picture.data() + y * FliWidth, 0, FliWidth, true, nullptr);
        CheckPacketCount(count);
        out[countAt] = static_cast<uint8_t>(count);
    }
    return out;
}

FliBytes FliLineDeltaData(const FliPicture &from, const FliPicture &to) {
    auto lineChanged = [&](int y) {
        for (int x = 0; x < FliWidth; ++x)
            if (from[y * FliWidth + x] != to[y * FliWidth + x]) return true;
        return false;
    };
    // Narrows the delta to the band from the first changed line to the last. For equal pictures
    // first runs past last, and the data is just a start line of 0 and a line count of 0.
    int first = 0, last = FliHeight - 1;
    while (first < FliHeight && !lineChanged(first))
        ++first;
    while (last >= first && !lineChanged(last))
        --last;
    FliBytes out;
    if (first > last) {
        PutLE16(out, 0);
        PutLE16(out, 0);
        return out;
    }
    PutLE16(out, static_cast<uint32_t>(first));
    PutLE16(out, static_cast<uint32_t>(last - first + 1));
    for (int y = first; y <= last; ++y) {
        const uint8_t *a = from.data() + y * FliWidth;
        const uint8_t *b = to.data() + y * FliWidth;
        // The bound on x makes positions past the line's end count as unchanged, so the search
        // below may look one pixel ahead.
        auto changed = [&](int x) { return x < FliWidth && a[x] != b[x]; };
        const size_t countAt = out.size();
        out.push_back(0);
        int count = 0;
        int x = 0;
        while (true) {
            int c = x;
            while (c < FliWidth && !changed(c))
                ++c;
            if (c == FliWidth) break;
            // A skip byte reaches 255 pixels: farther changes step over
            // with a one-pixel copy of the new picture.
            while (c - x > 255) {
                // With x at 0 and the next change at 300, this writes skip 255, size 1 and pixel
                // 255, moves x to 256 and leaves a skip of 44. The copied pixel lies before the
                // change, so it is the same in both pictures.
                out.push_back(255);
                out.push_back(1);
                out.push_back(b[x + 255]);
                ++count;
                x += 256;
            }
            // The changed stretch, bridging single unchanged pixels.
            int e = c;
            // Two unchanged pixels in a row end the stretch. With changes at 4, 5 and 7, pixel 6
            // is bridged and e stops at 8.
            while (changed(e) || changed(e + 1))
                ++e;
            int skip = c - x;
            PutPackets(out, count, b, c, e, false, &skip);
            x = e;
        }
        CheckPacketCount(count);
        // An unchanged line inside the band keeps a count of 0 and has no packets.
        out[countAt] = static_cast<uint8_t>(count);
    }
    return out;
}

FliBytes FliLineDeltaLines(uint16_t firstLine, uint16_t lines, uint8_t value) {
    // The line numbers are not held to FliHeight, so a test can also describe lines outside the
    // picture.
    FliBytes data = {static_cast<uint8_t>(firstLine), static_cast<uint8_t>(firstLine >> 8),
                     static_cast<uint8_t>(lines), static_cast<uint8_t>(lines >> 8)};
    for (uint16_t n = 0; n < lines; ++n) {
        const FliBytes packet = {1, 0, 1, value}; // one packet: no skip, copy one byte
        data.insert(data.end(), packet.begin(), packet.end());
    }
    return data;
}

FliBytes FliFrame(const std::vector<FliBytes> &chunks) {
    size_t size = 16;
    for (const FliBytes &c : chunks)
        size += c.size();
    FliBytes out;
    PutLE32(out, static_cast<uint32_t>(size));
    PutLE16(out, 0xF1FA);
    PutLE16(out, static_cast<uint32_t>(chunks.size()));
    // Fills the header up to 16 bytes with zeros; the chunks must start right there, as size has
    // counted them from 16.
    out.resize(16, 0);
    for (const FliBytes &c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

FliBytes FliFile(const std::vector<FliBytes> &frames, uint16_t speed, int frameCount) {
    // A negative count is worked out from the frames, leaving out the last one, which leads back
    // to the first picture: three pictures make four frames and a count of 3. Any other count is
    // written as given, even if it does not match the frames.
    if (frameCount < 0) frameCount = frames.empty() ? 0 : static_cast<int>(frames.size()) - 1;
    size_t size = 128;
    for (const FliBytes &f : frames)
        size += f.size();
    FliBytes out;
    PutLE32(out, static_cast<uint32_t>(size));
    PutLE16(out, 0xAF11);
    PutLE16(out, static_cast<uint32_t>(frameCount));
    PutLE16(out, FliWidth);
    PutLE16(out, FliHeight);
    PutLE16(out, 8);     // depth
    PutLE16(out, 0);     // flags
    PutLE16(out, speed); // offset 16
    out.resize(128, 0);
    for (const FliBytes &f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

FliBytes FliAnimation(const FliBytes &palette, const std::vector<FliPicture> &pictures,
                      uint16_t speed) {
    // There must be at least one picture. The first frame holds the palette and a full picture,
    // and each later one only the changes from the picture before.
    std::vector<FliBytes> frames;
    frames.push_back(FliFrame({FliChunk(TypeColour, FliColourData({{0, palette}})),
                               FliChunk(TypeByteRun, FliByteRunData(pictures[0]))}));
    for (size_t k = 1; k < pictures.size(); ++k)
        frames.push_back(
            FliFrame({FliChunk(TypeLineDelta, FliLineDeltaData(pictures[k - 1], pictures[k]))}));
    // The closing frame turns the last picture back into the first, so that playing can loop
    // without decoding the first frame again.
    frames.push_back(
        FliFrame({FliChunk(TypeLineDelta, FliLineDeltaData(pictures.back(), pictures[0]))}));
    return FliFile(frames, speed);
}
