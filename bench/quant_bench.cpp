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
#include "tests/support/quant_fixtures.h"

namespace {

constexpr int32_t Width = 1024;
constexpr int32_t Height = 768;

std::vector<uint8_t> PhotoLike() {
    return PhotoLikePicture(Width, Height, 7).rgb;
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
