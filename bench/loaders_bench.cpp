// Decoding throughput of the still-picture loaders on a 1280 x 1024 and a
// 4000 x 3000 photo-like picture in each format they read (written by
// independent encoders; see make-pictures.sh), each next to two figures of
// the same run:
//   Read/...   the floor: fopen, one fread of the whole file into a fresh
//              buffer, fclose;
//   Pillow/... Pillow's Image.open().load() on the same file, timed inside
//              its Python process (formats Pillow reads).
// Load/... is the loader call plus freeing what it hands over. Every picture
// buffer, ours and the floor's, is fresh memory: first touch is included
// (FreshPages/... gives that part alone). With TESSALY_BENCH_PAGES=reused
// the buffers are memory earlier loads touched, as Pillow's are in its
// steady state (see bench/peers.h). items_per_second is megapixels
// per second. Whole-process comparisons with netpbm and ImageMagick are in
// compare-peers.sh. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving --benchmark_report_aggregates_only=true
// and read the medians.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/peers.h"
#include "loaders/bmp.h"
#include "loaders/formats.h"
#include "loaders/iris.h"
#include "loaders/pbm.h"
#include "loaders/pcx.h"
#include "loaders/rle.h"
#include "loaders/targa.h"

namespace {

using Loader = RecordLoader;

struct Format {
    const char *label;
    const char *suffix; // of the picture file
    Loader load;
    bool pillowReads;
};

const Format Formats[] = {
    {"bmp1", "bmp1.bmp", LoadBMP, true},
    {"bmp4", "bmp4.bmp", LoadBMP, true},
    {"bmp8", "bmp8.bmp", LoadBMP, true},
    {"bmp_rle8", "rle8.bmp", LoadBMP, true},
    {"pcx_planes", "pcx4.pcx", LoadPCX, true},
    {"bmp24", "bmp24.bmp", LoadBMP, true},
    {"pcx8", "pcx", LoadPCX, true},
    {"tga24", "tga", LoadTarga, true},
    {"utah_rle", "rle", LoadRLE, false},
    {"sgi_rle", "sgi", LoadIRIS, true},
    {"ppm_raw", "ppm", LoadPBM, true},
    {"ppm_plain", "plain.ppm", LoadPBM, true},
    {"pgm_raw", "pgm", LoadPBM, true},
    {"pgm_plain", "plain.pgm", LoadPBM, true},
};

struct Size {
    const char *name;
    int64_t width, height;
};
const Size Sizes[] = {{"small", 1280, 1024}, {"large", 4000, 3000}};

void Load(benchmark::State &state, const Format &format, const Size &size) {
    UsePagePolicy();
    const std::string path = BenchPicture(std::string(size.name) + "." + format.suffix);
    if (path.empty()) return state.SkipWithError("no picture");
    for (auto _ : state) {
        PicInfo info;
        const int result = format.load(path.c_str(), &info, nullptr);
        const bool whole =
            result == 1 && info.pixels && info.width == size.width && info.height == size.height;
        benchmark::DoNotOptimize(info.pixels.get());
        if (!whole) {
            state.SkipWithError("the loader did not deliver the picture");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

void ReadFile(benchmark::State &state, const Format &format, const Size &size) {
    UsePagePolicy();
    const std::string path = BenchPicture(std::string(size.name) + "." + format.suffix);
    const long bytes = FileBytes(path);
    if (path.empty() || bytes <= 0) return state.SkipWithError("no picture");
    for (auto _ : state) {
        FILE *file = fopen(path.c_str(), "rb");
        uint8_t *buffer = static_cast<uint8_t *>(malloc(static_cast<size_t>(bytes)));
        const size_t got = file && buffer ? fread(buffer, 1, static_cast<size_t>(bytes), file) : 0;
        if (file) fclose(file);
        benchmark::DoNotOptimize(buffer);
        free(buffer);
        if (got != static_cast<size_t>(bytes)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

void Pillow(benchmark::State &state, const Format &format, const Size &size) {
    const std::string path = BenchPicture(std::string(size.name) + "." + format.suffix);
    if (path.empty()) return state.SkipWithError("no picture");
    TimePillow(state, path);
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

// The cost of first touch alone: a fresh buffer of a picture's size with one
// byte written in each page.
void FreshPages(benchmark::State &state) {
    UsePagePolicy();
    if (ReusedPages()) return state.SkipWithError("pages are reused in this run");
    const size_t bytes = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        uint8_t *buffer = static_cast<uint8_t *>(malloc(bytes));
        for (size_t at = 0; at < bytes; at += 4096)
            buffer[at] = 1;
        benchmark::DoNotOptimize(buffer);
        free(buffer);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FreshPages)
    ->Arg(1280 * 1024)
    ->Arg(1280 * 1024 * 3)
    ->Arg(4000 * 3000)
    ->Arg(4000 * 3000 * 3)
    ->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool Registered = [] {
    for (const Format &format : Formats)
        for (const Size &size : Sizes) {
            const std::string tail = std::string(format.label) + "/" + size.name;
            benchmark::RegisterBenchmark(("Load/" + tail).c_str(), Load, format, size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Read/" + tail).c_str(), ReadFile, format, size)
                ->Unit(benchmark::kMillisecond);
            if (format.pillowReads)
                benchmark::RegisterBenchmark(("Pillow/" + tail).c_str(), Pillow, format, size)
                    ->UseManualTime()
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond);
        }
    return true;
}();

} // namespace
