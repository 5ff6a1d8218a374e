#include "platform/host/console_canvas.h"

#include <algorithm>
#include <cstring>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "platform/host/monitor_fit.h"

namespace {

// The scan-out runs over bands of rows: each call writes the card's window
// back first, so a call per row would copy 64 KB a row.
constexpr size_t BandPixels = 256 * 1024;

bool IsXrgb(const ConsolePixelFormat &format) {
    return SamePixelFormat(format, ConsoleXrgb8888);
}

uint32_t Pack(uint32_t rgb, const ConsolePixelFormat &f) {
    auto field = [](uint32_t v, int offset, int length) {
        return length == 0 ? 0u : (v >> (8 - length)) << offset;
    };
    return field((rgb >> 16) & 0xFF, f.redOffset, f.redLength) |
           field((rgb >> 8) & 0xFF, f.greenOffset, f.greenLength) |
           field(rgb & 0xFF, f.blueOffset, f.blueLength);
}

// One pixel in the canvas's format, `times` times side by side at out;
// returns the byte after them.
uint8_t *PutPixel(uint8_t *out, uint32_t rgb, const ConsolePixelFormat &f, int times) {
    const uint32_t value = IsXrgb(f) ? rgb & 0xFFFFFFu : Pack(rgb, f);
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                        uint8_t(value >> 24)};
    for (int i = 0; i < times; ++i, out += f.bytesPerPixel)
        memcpy(out, bytes, f.bytesPerPixel);
    return out;
}

uint8_t *PackedBytes(ConsoleScratch *scratch) {
    return reinterpret_cast<uint8_t *>(scratch->packed.data());
}

// A scanned row in the scan-out's own format, each pixel `scale` times.
void Widen(const uint32_t *source, int width, int scale, uint32_t *pixels) {
    for (int x = 0; x < width; ++x, pixels += scale) {
        const uint32_t value = source[x] & 0xFFFFFFu;
        for (int k = 0; k < scale; ++k)
            pixels[k] = value;
    }
}

// Room for one screen row of `bytes` in the scratch's packed row.
uint8_t *PackedRow(ConsoleScratch *scratch, size_t bytes) {
    scratch->packed.resize((bytes + 3) / 4);
    return PackedBytes(scratch);
}

uint8_t *RowAt(const ConsoleCanvas &canvas, int x, int y) {
    return canvas.pixels + canvas.pitch * size_t(y) + size_t(x) * canvas.format.bytesPerPixel;
}

// The mode at a whole-number scale: each scanned row is widened once into
// the packed row, which is then copied to the scale's screen rows.
ConsoleDamage DrawWhole(const ConsoleCanvas &canvas, const MonitorPlace &place, int first, int rows,
                        ConsoleScratch *scratch) {
    const int width = Adapter.mode.width;
    const int scale = place.width / width;
    const ConsoleDamage damage{place.x, place.y + first * scale, place.width, rows * scale};
    uint8_t *origin = RowAt(canvas, place.x, place.y);
    const bool xrgb = IsXrgb(canvas.format);
    // At 1:1 in the scan-out's own format the rows go straight to the screen.
    if (scale == 1 && xrgb && canvas.pitch % 4 == 0 &&
        reinterpret_cast<uintptr_t>(origin) % 4 == 0) {
        AdapterScanOut(reinterpret_cast<uint32_t *>(origin + canvas.pitch * size_t(first)),
                       static_cast<int>(canvas.pitch / 4), first, rows);
        return damage;
    }
    const int band = std::max<int>(1, static_cast<int>(BandPixels / width));
    scratch->scanned.resize(size_t(std::min(band, rows)) * width);
    const size_t rowBytes = size_t(place.width) * canvas.format.bytesPerPixel;
    PackedRow(scratch, rowBytes);
    for (int y = first; y < first + rows; y += band) {
        const int count = std::min(band, first + rows - y);
        AdapterScanOut(scratch->scanned.data(), width, y, count);
        for (int r = 0; r < count; ++r) {
            const uint32_t *source = scratch->scanned.data() + size_t(r) * width;
            if (xrgb) {
                Widen(source, width, scale, scratch->packed.data());
            } else {
                uint8_t *out = PackedBytes(scratch);
                for (int x = 0; x < width; ++x)
                    out = PutPixel(out, source[x], canvas.format, scale);
            }
            for (int k = 0; k < scale; ++k)
                memcpy(origin + canvas.pitch * size_t((y + r) * scale + k), PackedBytes(scratch),
                       rowBytes);
        }
    }
    return damage;
}

// The source pixels [*low, *high) that destination pixel d of `to` shows
// when `from` pixels are scaled down to `to`: at least one.
void SourceSpan(int d, int to, int from, int *low, int *high) {
    *low = static_cast<int>(int64_t{d} * from / to);
    *high = std::max(*low + 1, static_cast<int>(int64_t{d + 1} * from / to));
}

// A mode larger than the screen, scaled down whole: each screen pixel is
// the average of the card's pixels it covers.
ConsoleDamage DrawSmooth(const ConsoleCanvas &canvas, const MonitorPlace &place, int first,
                         int rows, ConsoleScratch *scratch) {
    const int width = Adapter.mode.width, height = Adapter.mode.height;
    // The screen rows that show any of the rows drawn.
    int top = static_cast<int>(int64_t{first} * place.height / height);
    int bottom = static_cast<int>(std::min<int64_t>(
        place.height, (int64_t{first + rows} * place.height + height - 1) / height));
    const int sourcePerRow = height / place.height + 2;
    const int band = std::max(1, static_cast<int>(BandPixels / width) / sourcePerRow);
    scratch->scanned.resize(size_t(band + 1) * sourcePerRow * width);
    const size_t rowBytes = size_t(place.width) * canvas.format.bytesPerPixel;
    PackedRow(scratch, rowBytes);
    for (int dy = top; dy < bottom; dy += band) {
        const int count = std::min(band, bottom - dy);
        int bandLow, unused, bandHigh;
        SourceSpan(dy, place.height, height, &bandLow, &unused);
        SourceSpan(dy + count - 1, place.height, height, &unused, &bandHigh);
        bandHigh = std::min(bandHigh, height);
        AdapterScanOut(scratch->scanned.data(), width, bandLow, bandHigh - bandLow);
        for (int r = dy; r < dy + count; ++r) {
            int low, high;
            SourceSpan(r, place.height, height, &low, &high);
            high = std::min(high, height);
            uint8_t *out = PackedBytes(scratch);
            for (int dx = 0; dx < place.width; ++dx) {
                int left, right;
                SourceSpan(dx, place.width, width, &left, &right);
                right = std::min(right, width);
                uint32_t red = 0, green = 0, blue = 0, n = 0;
                for (int sy = low; sy < high; ++sy) {
                    const uint32_t *row = scratch->scanned.data() + size_t(sy - bandLow) * width;
                    for (int sx = left; sx < right; ++sx, ++n) {
                        red += (row[sx] >> 16) & 0xFF;
                        green += (row[sx] >> 8) & 0xFF;
                        blue += row[sx] & 0xFF;
                    }
                }
                const uint32_t rgb =
                    ((red + n / 2) / n) << 16 | ((green + n / 2) / n) << 8 | (blue + n / 2) / n;
                out = PutPixel(out, rgb, canvas.format, 1);
            }
            memcpy(RowAt(canvas, place.x, place.y + r), PackedBytes(scratch), rowBytes);
        }
    }
    return {place.x, place.y + top, place.width, bottom - top};
}

} // namespace

bool SamePixelFormat(const ConsolePixelFormat &a, const ConsolePixelFormat &b) {
    return a.bytesPerPixel == b.bytesPerPixel && a.redOffset == b.redOffset &&
           a.redLength == b.redLength && a.greenOffset == b.greenOffset &&
           a.greenLength == b.greenLength && a.blueOffset == b.blueOffset &&
           a.blueLength == b.blueLength;
}

bool PixelFormatUsable(const ConsolePixelFormat &f) {
    if (f.bytesPerPixel < 2 || f.bytesPerPixel > 4) return false;
    const int bits = f.bytesPerPixel * 8;
    const uint8_t fields[3][2] = {
        {f.redOffset, f.redLength}, {f.greenOffset, f.greenLength}, {f.blueOffset, f.blueLength}};
    for (const auto &field : fields)
        if (field[1] == 0 || field[1] > 8 || field[0] + field[1] > bits) return false;
    return true;
}

ConsoleDamage ConsoleClear(const ConsoleCanvas &canvas, ConsoleScratch *scratch) {
    const size_t rowBytes = size_t(canvas.width) * canvas.format.bytesPerPixel;
    memset(PackedRow(scratch, rowBytes), 0, rowBytes);
    for (int y = 0; y < canvas.height; ++y)
        memcpy(RowAt(canvas, 0, y), PackedBytes(scratch), rowBytes);
    return {0, 0, canvas.width, canvas.height};
}

ConsoleDamage ConsoleDrawRows(const ConsoleCanvas &canvas, int first, int rows,
                              ConsoleScratch *scratch) {
    const AdapterMode &m = Adapter.mode;
    first = std::clamp(first, 0, int{m.height});
    rows = std::clamp(rows, 0, m.height - first);
    const MonitorPlace place = FitOnMonitor(m.width, m.height, canvas.width, canvas.height);
    if (!m.graphics || rows == 0 || place.width == 0 || place.height == 0) return {0, 0, 0, 0};
    return place.smooth ? DrawSmooth(canvas, place, first, rows, scratch)
                        : DrawWhole(canvas, place, first, rows, scratch);
}
