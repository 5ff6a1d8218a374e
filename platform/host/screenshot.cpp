/*
 * Renders the whole graphics screen into memory, then writes it out row by row.
 */
#include "platform/host/screenshot.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"

bool WriteScreenShot(const char *path) {
    const AdapterMode &m = Adapter.mode;
    if (!m.graphics) return false;
    std::vector<uint32_t> pixels(size_t{m.width} * m.height);
    AdapterScanOut(pixels.data(), m.width, 0, m.height);
    FILE *out = fopen(path, "wb");
    if (!out) return false;
    fprintf(out, "P6\n%d %d\n255\n", m.width, m.height);
    std::vector<uint8_t> row(size_t{m.width} * 3);
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            uint32_t p = pixels[size_t{m.width} * y + x];
            // The file wants red, green, blue bytes: 0xFF102030 becomes 10 20 30, alpha dropped.
            row[x * 3] = (p >> 16) & 0xFF;
            row[x * 3 + 1] = (p >> 8) & 0xFF;
            row[x * 3 + 2] = p & 0xFF;
        }
        fwrite(row.data(), 1, row.size(), out);
    }
    // Closing flushes buffered bytes, so a disk that fills up here still gives false.
    return fclose(out) == 0;
}
