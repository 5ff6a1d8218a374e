// GIF decoding: LoadGIF on a 1280 x 1024 and a 4000 x 3000 photo-like
// picture (ImageMagick's GIF87 writer, full 256-entry table; see
// make-pictures.sh), next to peers on the same files in the same run:
//   - Pillow's Image.open().load(), timed inside its Python process;
//   - whole processes: tessaly-topnm, ImageMagick's convert (to PPM) and
//     stream (raw RGB), all writing to /dev/null;
//   - the viewer from process start to the end of its run, on the 4000 x
//     3000 picture under the none display: it decodes, sets the mode, draws
//     the first frame, writes it at the first key test (shot:/dev/null) and
//     ends on the Escape that follows the script.
// items_per_second is megapixels per second. Every load's picture buffer is
// fresh memory, so first touch is included, as it is for the processes
// (TESSALY_BENCH_PAGES=reused leaves it out; see bench/peers.h).
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving
// --benchmark_report_aggregates_only=true and read the medians.
#include <cstdlib>
#include <string>

#include "bench/peers.h"
#include "loaders/gif.h"

namespace {

struct Size {
    const char *name;
    int64_t pixels;
};
constexpr Size Small{"small", 1280 * 1024};
constexpr Size Large{"large", 4000 * 3000};

std::string GifFile(const Size &size) {
    return BenchPicture(std::string(size.name) + ".gif");
}

void LoadGif(benchmark::State &state, Size size) {
    UsePagePolicy();
    const std::string path = GifFile(size);
    if (path.empty()) return state.SkipWithError("no picture");
    uint8_t palette[768];
    for (auto _ : state) {
        int32_t width = 0, height = 0;
        PictureBuffer pixels = LoadGIF(path.c_str(), palette, &width, &height);
        if (!pixels || int64_t{width} * height != size.pixels) {
            state.SkipWithError("LoadGIF failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetItemsProcessed(state.iterations() * size.pixels);
}

void PillowGif(benchmark::State &state, Size size) {
    TimePillow(state, GifFile(size));
    state.SetItemsProcessed(state.iterations() * size.pixels);
}

void ProcessGif(benchmark::State &state, Size size, const std::string &front,
                const std::string &back) {
    const std::string path = GifFile(size);
    if (path.empty()) return state.SkipWithError("no picture");
    TimeProcess(state, front + " '" + path + "' " + back);
    state.SetItemsProcessed(state.iterations() * size.pixels);
}

void TopnmGif(benchmark::State &state, Size size) {
    ProcessGif(state, size, TopnmProgram(), ">/dev/null 2>&1");
}

void ConvertGif(benchmark::State &state, Size size) {
    ProcessGif(state, size, ImageMagick("convert"), "ppm:- >/dev/null");
}

void StreamGif(benchmark::State &state, Size size) {
    ProcessGif(state, size, ImageMagick("stream") + " -map rgb -storage-type char", "- >/dev/null");
}

void ViewerFirstFrame(benchmark::State &state, Size size) {
    ProcessGif(state, size, "TESSALY_DISPLAY=none TESSALY_KEYS=shot:/dev/null " TESSALY_BINARY,
               ">/dev/null");
}

BENCHMARK_CAPTURE(LoadGif, small, Small)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadGif, large, Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PillowGif, small, Small)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PillowGif, large, Large)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TopnmGif, small, Small)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TopnmGif, large, Large)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertGif, small, Small)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConvertGif, large, Large)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamGif, small, Small)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamGif, large, Large)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ViewerFirstFrame, large, Large)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
