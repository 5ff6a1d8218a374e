// JPEG decoding: LoadJPEG against libjpeg-turbo's djpeg on the same files in
// the same run (baseline and progressive, quality 90, 1280 x 1024 and
// 4000 x 3000; see make-pictures.sh). Both go through the same library, so
// the two should be within a few per cent.
//   LoadJPEG/...      the loader in this process;
//   Djpeg/...         a whole `djpeg -pnm FILE >/dev/null` process;
//   DjpegStartUp      the same on an 8 x 8 file: subtract it from Djpeg/...
//                     to compare with LoadJPEG;
//   Topnm/...         a whole `tessaly-topnm FILE >/dev/null` process, the
//                     process-to-process figure to set beside Djpeg/....
// The loader's buffers are fresh memory in every load (first touch included,
// as in the processes); with TESSALY_BENCH_PAGES=reused they are memory that
// earlier loads touched (see bench/peers.h). items_per_second is megapixels
// per second.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving
// --benchmark_report_aggregates_only=true and read the medians.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/peers.h"
#include "loaders/jpeg.h"

namespace {

struct Picture {
    const char *file;
    int64_t width, height;
};
constexpr Picture SmallBaseline{"small.jpg", 1280, 1024};
constexpr Picture SmallProgressive{"small.prog.jpg", 1280, 1024};
constexpr Picture LargeBaseline{"large.jpg", 4000, 3000};
constexpr Picture LargeProgressive{"large.prog.jpg", 4000, 3000};

void LoadJpeg(benchmark::State &state, Picture picture) {
    UsePagePolicy();
    const std::string path = BenchPicture(picture.file);
    if (path.empty()) return state.SkipWithError("no picture");
    for (auto _ : state) {
        PicInfo info;
        const int result = LoadJPEG(path.c_str(), &info, nullptr);
        const bool whole = result == 1 && info.width == picture.width &&
                           info.height == picture.height && info.pixelKind == Pixels24;
        benchmark::DoNotOptimize(info.pixels.get());
        if (!whole) {
            state.SkipWithError("LoadJPEG did not deliver the picture");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * picture.width * picture.height);
}

void Process(benchmark::State &state, Picture picture, const std::string &program) {
    if (!HaveTool("djpeg")) return state.SkipWithError("djpeg is not installed");
    const std::string path = BenchPicture(picture.file);
    if (path.empty()) return state.SkipWithError("no picture");
    TimeProcess(state, program + " '" + path + "' >/dev/null 2>&1");
    state.SetItemsProcessed(state.iterations() * picture.width * picture.height);
}

void Djpeg(benchmark::State &state, Picture picture) {
    Process(state, picture, "djpeg -pnm");
}

void Topnm(benchmark::State &state, Picture picture) {
    Process(state, picture, TopnmProgram());
}

void DjpegStartUp(benchmark::State &state) {
    Process(state, Picture{"tiny.jpg", 8, 8}, "djpeg -pnm");
}

#define JPEG_BENCH(function, name, picture)                                                        \
    BENCHMARK_CAPTURE(function, name, picture)->Unit(benchmark::kMillisecond)
#define JPEG_PROCESS(function, name, picture)                                                      \
    BENCHMARK_CAPTURE(function, name, picture)                                                     \
        ->UseManualTime()                                                                          \
        ->Iterations(5)                                                                            \
        ->Unit(benchmark::kMillisecond)

JPEG_BENCH(LoadJpeg, small_baseline, SmallBaseline);
JPEG_BENCH(LoadJpeg, small_progressive, SmallProgressive);
JPEG_BENCH(LoadJpeg, large_baseline, LargeBaseline);
JPEG_BENCH(LoadJpeg, large_progressive, LargeProgressive);
JPEG_PROCESS(Djpeg, small_baseline, SmallBaseline);
JPEG_PROCESS(Djpeg, small_progressive, SmallProgressive);
JPEG_PROCESS(Djpeg, large_baseline, LargeBaseline);
JPEG_PROCESS(Djpeg, large_progressive, LargeProgressive);
JPEG_PROCESS(Topnm, small_baseline, SmallBaseline);
JPEG_PROCESS(Topnm, small_progressive, SmallProgressive);
JPEG_PROCESS(Topnm, large_baseline, LargeBaseline);
JPEG_PROCESS(Topnm, large_progressive, LargeProgressive);
BENCHMARK(DjpegStartUp)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
