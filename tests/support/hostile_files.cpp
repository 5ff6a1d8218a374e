/*
 * Builds image files in memory whose headers claim large pictures while the data behind them is
 * short, empty or very repetitive. JpegFileOf turns a layout into a JPEG stream with the help of
 * the marker, table and scan header writers. The other formats get a bare header, which PadTo
 * extends with filler, or a few bytes of coded data. HostileFileSet puts them together under
 * names, deriving most JPEG layouts from an earlier one, so a change to one layout reaches those
 * copied from it.
 */
#include "tests/support/hostile_files.h"

#include <algorithm>

#include "tests/support/fli_fixtures.h"
#include "tests/support/test_files.h"

namespace {

void PutMarker(std::vector<uint8_t> &f, uint8_t code) {
    f.push_back(0xFF);
    f.push_back(code);
}

// A marker segment: the marker, the length field (which counts itself) and
// the body.
void PutSegment(std::vector<uint8_t> &f, uint8_t code, const std::vector<uint8_t> &body) {
    PutMarker(f, code);
    // A body of 65 bytes is written with the length 67.
    PutBE16(f, static_cast<uint32_t>(body.size() + 2));
    f.insert(f.end(), body.begin(), body.end());
}

// A Huffman table with a single one-bit code for `symbol`.
std::vector<uint8_t> OneCodeTable(uint8_t classAndId, uint8_t symbol) {
    // JPEG assigns codes from zero upward within each length, so one code of length 1 is the
    // single bit 0. The high half of classAndId picks DC (0) or AC (1), the low half the table
    // number.
    std::vector<uint8_t> body(18, 0); // class and id, 16 code counts, the symbol
    body[0] = classAndId;
    body[1] = 1;
    body[17] = symbol;
    return body;
}

void PutScanHeader(std::vector<uint8_t> &f, const std::vector<uint8_t> &components, uint8_t start,
                   uint8_t end) {
    // Every component uses DC and AC table 0, the only ones JpegFileOf defines. The coefficient
    // range is 0 to 63 for a baseline scan, 0 to 0 for progressive DC and 1 to 63 for progressive
    // AC.
    std::vector<uint8_t> body = {static_cast<uint8_t>(components.size())};
    for (uint8_t id : components)
        body.insert(body.end(), {id, 0x00});
    body.insert(body.end(), {start, end, 0x00});
    PutSegment(f, 0xDA, body);
}

} // namespace

std::vector<uint8_t> JpegFileOf(const JpegLayout &layout) {
    std::vector<uint8_t> f;
    PutMarker(f, 0xD8);
    // The leading zero means 8-bit entries for table 0; resize then adds the 64 ones, so
    // dequantising leaves coefficients as they are.
    std::vector<uint8_t> quantisation = {0x00};
    quantisation.resize(65, 1);
    PutSegment(f, 0xDB, quantisation);

    const int components = layout.grey ? 1 : 3;
    std::vector<uint8_t> frame = {8};
    PutBE16(frame, static_cast<uint32_t>(layout.height));
    PutBE16(frame, static_cast<uint32_t>(layout.width));
    frame.push_back(static_cast<uint8_t>(components));
    // 0x11 gives each component the same sampling, so a colour unit is three blocks covering 8 x 8
    // pixels.
    for (int c = 1; c <= components; ++c)
        frame.insert(frame.end(), {static_cast<uint8_t>(c), 0x11, 0x00});
    PutSegment(f, layout.progressive ? 0xC2 : 0xC0, frame);

    PutSegment(f, 0xC4, OneCodeTable(0x00, 0x00));
    // 0xE0: a run of 2^14 + (14 more bits) blocks, or the end of the block
    // in a baseline scan, where the 0 bit means the same.
    PutSegment(f, 0xC4, OneCodeTable(0x10, layout.progressive ? 0xE0 : 0x00));

    // The interval must be defined before the scan it applies to. Its field has 16 bits, so 65535
    // is the largest value.
    if (layout.restartInterval > 0) {
        std::vector<uint8_t> interval;
        PutBE16(interval, static_cast<uint32_t>(layout.restartInterval));
        PutSegment(f, 0xDD, interval);
    }

    std::vector<uint8_t> all;
    for (int c = 1; c <= components; ++c)
        all.push_back(static_cast<uint8_t>(c));
    PutScanHeader(f, all, 0, layout.progressive ? 0 : 63);
    // A baseline block takes two 0 bits, one DC and one AC, so a colour unit takes six. 480 bytes
    // hold 640 units, while 18,000 x 18,000 pixels need 2,250 x 2,250 = 5,062,500.
    f.insert(f.end(), layout.firstScanBytes, 0x00);
    // Restart markers count round from 0xD0 to 0xD7, the order a decoder expects.
    for (int marker = 0; marker < layout.emptyRestartIntervals; ++marker)
        PutMarker(f, static_cast<uint8_t>(0xD0 + marker % 8));
    for (int scan = 0; scan < layout.acScans; ++scan) {
        PutScanHeader(f, {1}, 1, 63);
        // Each run is the one-bit code (0) and 14 one bits: 32,767 blocks.
        std::vector<uint8_t> data;
        uint32_t bits = 0;
        int count = 0;
        for (int run = 0; run < layout.acRuns; ++run) {
            // Old bits may fall off the top: at most 7 are still waiting, so 22 with the new ones.
            // A single run emits 0x7F and leaves seven 1 bits.
            bits = (bits << 15) | 0x3FFF;
            count += 15;
            while (count >= 8) {
                data.push_back(static_cast<uint8_t>(bits >> (count - 8)));
                count -= 8;
            }
        }
        // Fills the last byte with one bits, as JPEG does. After a single run the seven bits left
        // become 0xFF.
        if (count > 0)
            data.push_back(static_cast<uint8_t>((bits << (8 - count)) | (0xFF >> count)));
        // The length is set before zero bytes are stuffed in below, so acScanBytes does not count
        // them. With one run and a length of 1 only 0x7F stays: the code bit and 7 of its 14 extra
        // bits.
        if (layout.acScanBytes > 0) data.resize(layout.acScanBytes, 0xFF);
        for (uint8_t byte : data) {
            f.push_back(byte);
            if (byte == 0xFF) f.push_back(0x00); // a data byte, not a marker
        }
    }
    if (layout.endMarker) PutMarker(f, 0xD9);
    return f;
}

std::vector<uint8_t> PadTo(std::vector<uint8_t> file, size_t length, uint8_t filler) {
    // A file already long enough keeps its full length; nothing is cut.
    if (file.size() < length) file.resize(length, filler);
    return file;
}

// A 14-byte file header and a 40-byte info header, 54 bytes in all. The file size and data offset
// fields stay zero, as do the last five info fields, among them the image size and colour count.
std::vector<uint8_t> BmpHead(int32_t width, int32_t height, int bits, int compression) {
    std::vector<uint8_t> f = {'B', 'M'};
    PutLE32(f, 0);
    PutLE16(f, 0);
    PutLE16(f, 0);
    PutLE32(f, 0);
    PutLE32(f, 40);
    PutLE32(f, static_cast<uint32_t>(width));
    PutLE32(f, static_cast<uint32_t>(height));
    PutLE16(f, 1);
    PutLE16(f, static_cast<uint32_t>(bits));
    PutLE32(f, static_cast<uint32_t>(compression));
    for (int i = 0; i < 5; ++i)
        PutLE32(f, 0);
    return f;
}

std::vector<uint8_t> PcxHead(int width, int height) {
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    // The header stores the last column and row, not the size, low byte first: a width of 30,000
    // is stored as 29,999, bytes 0x2F and 0x75.
    f[8] = static_cast<uint8_t>(width - 1);
    f[9] = static_cast<uint8_t>((width - 1) >> 8);
    f[10] = static_cast<uint8_t>(height - 1);
    f[11] = static_cast<uint8_t>((height - 1) >> 8);
    f[65] = 1;
    // Bytes per line equals the width, since there is one plane of 8 bits a pixel.
    f[66] = static_cast<uint8_t>(width);
    f[67] = static_cast<uint8_t>(width >> 8);
    return f;
}

std::vector<uint8_t> TargaHead(int width, int height) {
    // Type 2 is uncompressed true colour, without an id field or colour map.
    std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLE16(f, static_cast<uint32_t>(width));
    PutLE16(f, static_cast<uint32_t>(height));
    f.push_back(24);
    // Bit 5 puts the first line at the top.
    f.push_back(0x20);
    return f;
}

// One channel, no colour map; the data skips to the top line and writes a
// few pixels there.
std::vector<uint8_t> UtahRleHead(int width, int height) {
    std::vector<uint8_t> f = {0x52, 0xCC, 0, 0, 0, 0};
    PutLE16(f, static_cast<uint32_t>(width));
    PutLE16(f, static_cast<uint32_t>(height));
    for (uint8_t b : {0, 1, 8, 0, 0, 0})
        f.push_back(b); // flags, channels, bits, map channels, map length, background
    // Opcode 1 skips lines, and 0x40 marks a 16-bit operand. Lines count from the bottom, so
    // skipping height - 1 reaches the top one.
    f.insert(f.end(), {0x41, 0});
    PutLE16(f, static_cast<uint32_t>(height - 1));
    // Opcode 5 copies literal bytes; its operand is the count less one, so 3 stands for the four
    // bytes after it.
    f.insert(f.end(), {0x05, 3, 1, 2, 3, 4});
    return f;
}

std::vector<uint8_t> IrisHead(int width, int height, int storage) {
    std::vector<uint8_t> f;
    PutBE16(f, 474);
    f.push_back(static_cast<uint8_t>(storage));
    f.push_back(1);
    // Two dimensions, so a single channel.
    PutBE16(f, 2);
    PutBE16(f, static_cast<uint32_t>(width));
    PutBE16(f, static_cast<uint32_t>(height));
    PutBE16(f, 1);
    return f;
}

std::vector<uint8_t> PgmHead(int width, int height) {
    std::string head = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    return std::vector<uint8_t>(head.begin(), head.end());
}

std::vector<uint8_t> GifFile(int width, int height, int minCodeSize,
                             const std::vector<int> &codes) {
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '7', 'a'};
    PutLE16(f, static_cast<uint32_t>(width));
    PutLE16(f, static_cast<uint32_t>(height));
    f.insert(f.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i)
        f.insert(f.end(),
                 {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    f.insert(f.end(), {',', 0, 0, 0, 0});
    PutLE16(f, static_cast<uint32_t>(width));
    PutLE16(f, static_cast<uint32_t>(height));
    f.push_back(0);
    f.push_back(static_cast<uint8_t>(minCodeSize));
    std::vector<uint8_t> data;
    uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        // Codes go in exactly as given, with no clear or end code added, and each must fit in
        // minCodeSize + 1 bits or it would run into the next. Codes 1, 2, 3 at 9 bits become the
        // bytes 01 04 0C 00.
        bits |= static_cast<uint32_t>(code) << count;
        count += minCodeSize + 1;
        while (count >= 8) {
            data.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) data.push_back(static_cast<uint8_t>(bits));
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = std::min<size_t>(255, data.size() - at);
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), data.begin() + static_cast<long>(at),
                 data.begin() + static_cast<long>(at + n));
    }
    f.push_back(0);
    f.push_back(';');
    return f;
}

std::vector<HostileFile> HostileFileSet() {
    std::vector<HostileFile> set;
    auto jpeg = [&](const std::string &name, const JpegLayout &layout) {
        set.push_back({name, JpegFileOf(layout)});
    };
    JpegLayout baseline;
    baseline.width = baseline.height = 18000;
    baseline.firstScanBytes = 480;
    jpeg("jpeg-baseline-18000-ends-at-marker", baseline);
    JpegLayout cut = baseline;
    cut.endMarker = false;
    jpeg("jpeg-baseline-18000-file-ends", cut);
    JpegLayout restarts = baseline;
    restarts.firstScanBytes = 8;
    restarts.restartInterval = 65535;
    restarts.emptyRestartIntervals = 80; // 5.2 million blocks, the whole picture
    jpeg("jpeg-baseline-18000-empty-restart-intervals", restarts);
    JpegLayout progressive = baseline;
    progressive.progressive = true;
    progressive.firstScanBytes = 370;
    jpeg("jpeg-progressive-18000", progressive);
    JpegLayout progressiveGrey = progressive;
    progressiveGrey.grey = true;
    progressiveGrey.width = progressiveGrey.height = 16000;
    jpeg("jpeg-progressive-grey-16000", progressiveGrey);
    JpegLayout repeated = progressiveGrey;
    repeated.firstScanBytes = 16;
    repeated.acScans = 1000;
    repeated.acRuns = 1;
    repeated.acScanBytes = 1; // cut inside the run
    jpeg("jpeg-progressive-grey-16000-1000-scans", repeated);
    // A picture whose every scan holds all its data: a DC scan of one bit a
    // block, then a thousand scans of runs of empty blocks.
    JpegLayout whole;
    whole.grey = whole.progressive = true;
    whole.width = whole.height = 2048;
    // One bit for each 8 x 8 block: 65,536 blocks in 8,192 bytes.
    whole.firstScanBytes = 2048 * 2048 / 64 / 8;
    whole.acScans = 1000;
    whole.acRuns = 3; // 65,536 blocks and more
    jpeg("jpeg-progressive-grey-2048-1000-whole-scans", whole);
    // The comment claims a length of 65,535, of which only three bytes of text follow.
    set.push_back({"jpeg-comment-cut-short", {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFF, 'a', 'b', 'c'}});

    set.push_back({"bmp-24-18000", PadTo(BmpHead(18000, 18000, 24, 0), 100, 0x5A)});
    set.push_back({"bmp-rle8-30000", PadTo(BmpHead(30000, 30000, 8, 1), 100, 0x00)});
    // 0xC9 serves as both count and value: each pair is a run of 9 pixels, so the 32 bytes after
    // the header code 144.
    set.push_back({"pcx-30000", PadTo(PcxHead(30000, 30000), 160, 0xC9)});
    set.push_back({"targa-18000", PadTo(TargaHead(18000, 18000), 100, 0x5A)});
    // 0x07 is the format's end-of-file opcode.
    set.push_back({"utah-rle-30000", PadTo(UtahRleHead(30000, 30000), 100, 0x07)});
    // The file ends inside the 512-byte Iris header.
    set.push_back({"iris-rle-16000", PadTo(IrisHead(16000, 16000, 1), 100, 0x00)});
    set.push_back({"pgm-30000", PadTo(PgmHead(30000, 30000), 100, 0x5A)});
    set.push_back({"gif-30000", GifFile(30000, 30000, 8, {1, 2, 3})});
    // An animation header claiming 4,000 frames over one frame of 3,000
    // chunks that each black the screen.
    FliBytes fli = FliFile({FliFrame(std::vector<FliBytes>(3000, FliChunk(13, {})))}, 0, 4000);
    set.push_back({"fli-4000-frames", fli});
    return set;
}
