// Colour reduction of a 1024 x 768 photo-like picture, against a memcpy of
// the same 2.25 MiB measured in the same run. Both run in steady state: the
// result and the working tables come from memory the allocator has already
// handed out in earlier iterations, so first touch of fresh pages is not
// included. QUANT_BENCH_PPM=path writes the picture as a PPM file, for
// timing other programs on the same pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quant/convert.h"

namespace {

constexpr int32_t Width = 1024;
constexpr int32_t Height = 768;

uint8_t ToByte(double value) {
    return value < 0 ? 0 : value > 255 ? 255 : uint8_t(value);
}

// Smooth gradients, a soft round shape and a little grain.
std::vector<uint8_t> PhotoLike() {
    std::vector<uint8_t> rgb(size_t(Width) * Height * 3);
    uint32_t state = 7;
    const double cx = Width * 0.35, cy = Height * 0.55, radius = 0.3 * (Width + Height) / 2;
    uint8_t *out = rgb.data();
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x, out += 3) {
            double u = double(x) / Width, v = double(y) / Height;
            double red = 70 + 120 * v + 30 * std::sin(6.0 * u + 2.0 * v);
            double green = 110 + 60 * (1 - v) + 25 * std::cos(5.0 * v - 3.0 * u);
            double blue = 200 - 150 * v + 20 * std::sin(9.0 * u * v);
            double dx = x - cx, dy = y - cy;
            double inside = 1.0 / (1.0 + std::exp((std::sqrt(dx * dx + dy * dy) - radius) / 3.0));
            red = red * (1 - inside) + (210 - 40 * u) * inside;
            green = green * (1 - inside) + (60 + 50 * v) * inside;
            blue = blue * (1 - inside) + 40 * inside;
            state = state * 1664525u + 1013904223u;
            double grain = double((state >> 8) % 9) - 4;
            out[0] = ToByte(red + grain);
            out[1] = ToByte(green + grain);
            out[2] = ToByte(blue + grain);
        }
    return rgb;
}

const std::vector<uint8_t> &Picture() {
    static const std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> rgb = PhotoLike();
        if (const char *path = getenv("QUANT_BENCH_PPM")) {
            if (FILE *file = fopen(path, "wb")) {
                fprintf(file, "P6\n%d %d\n255\n", Width, Height);
                fwrite(rgb.data(), 1, rgb.size(), file);
                fclose(file);
            }
        }
        return rgb;
    }();
    return picture;
}

void BM_Convert24to8(benchmark::State &state) {
    const std::vector<uint8_t> &picture = Picture();
    uint8_t red[256], green[256], blue[256];
    for (auto _ : state) {
        uint8_t *result =
            Convert24to8(picture.data(), Width, Height, int32_t(state.range(0)), red, green, blue);
        if (result == nullptr) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        free(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
BENCHMARK(BM_Convert24to8)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_MemcpySamePicture(benchmark::State &state) {
    const std::vector<uint8_t> &picture = Picture();
    std::vector<uint8_t> copy(picture.size(), 1); // touched before timing
    for (auto _ : state) {
        memcpy(copy.data(), picture.data(), picture.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
BENCHMARK(BM_MemcpySamePicture)->Unit(benchmark::kMillisecond);

} // namespace
