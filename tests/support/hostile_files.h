// Small hostile files built byte by byte, for the tests and the hostile-input
// benchmark: headers that claim huge pictures over a few bytes of data, JPEG
// scan data that stops at a marker, progressive scans repeated many times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a hand-built JPEG file is laid out. Every table is the smallest one
// that decodes: one quantisation table of ones, a DC table whose only code
// (one 0 bit) means "no difference", an AC table whose only code (one 0
// bit) is the end of the block, or, in progressive AC scans, a run of
// 32,767 blocks with nothing in them. A zero byte of scan data therefore
// decodes 4 baseline blocks (8 in a progressive DC scan).
struct JpegLayout {
    int width = 16;
    int height = 16;
    bool grey = false;
    bool progressive = false;
    // Zero bytes of data in the first scan (a baseline scan, or the
    // progressive DC scan of every component).
    size_t firstScanBytes = 64;
    // Progressive files: AC scans of the first component after the DC
    // scan, each holding acRuns runs of 32,767 empty blocks (15 bits each),
    // cut or padded with one bits to acScanBytes when that is not 0.
    int acScans = 0;
    int acRuns = 1;
    size_t acScanBytes = 0;
    // Baseline files: a restart interval of this many blocks, and this
    // many restart markers after the first scan's data, with no data
    // between them.
    int restartInterval = 0;
    int emptyRestartIntervals = 0;
    // The file ends with an end-of-image marker; without it the file ends
    // right after the data.
    bool endMarker = true;
};
std::vector<uint8_t> JpegFileOf(const JpegLayout &layout);

// Headers of the other formats over a little data (filler bytes up to
// `length` where one is given), each claiming width x height.
std::vector<uint8_t> PadTo(std::vector<uint8_t> file, size_t length, uint8_t filler);
std::vector<uint8_t> BmpHead(int32_t width, int32_t height, int bits, int compression);
std::vector<uint8_t> PcxHead(int width, int height);
std::vector<uint8_t> TargaHead(int width, int height);
std::vector<uint8_t> UtahRleHead(int width, int height);
std::vector<uint8_t> IrisHead(int width, int height, int storage);
std::vector<uint8_t> PgmHead(int width, int height);
// A GIF87a file: a 256-entry grey table, one image, codes of minCodeSize + 1
// bits (kept below the first size change) packed least significant bit first
// into sub-blocks.
std::vector<uint8_t> GifFile(int width, int height, int minCodeSize, const std::vector<int> &codes);

// One small hostile file of the benchmark's set: a name that says what it
// is, and its bytes.
struct HostileFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<HostileFile> HostileFileSet();
