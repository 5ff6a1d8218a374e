// Colour reduction to 256 colours.
//
// BM_Convert24to8 and BM_MemcpySamePicture: a 1024 x 768 photo-like picture
// against a memcpy of the same 2.25 MiB measured in the same run, both in
// steady state (the result and the working tables come from memory the
// allocator has already handed out in earlier iterations, so first touch is
// not included). QUANT_BENCH_PPM=path writes that picture as a PPM file.
//
// Reduce/... and the peers: two pictures at 1280 x 1024 and 4000 x 3000,
//   photo: PhotoLikePicture (smooth gradients, a soft shape, grain);
//   wizard: ImageMagick's built-in wizard painting scaled up with Gaussian
//           grain (small.ppm and large.ppm of make-pictures.sh);
// each reduced by Convert24to8 in this process (Reduce/...; its result is
// fresh memory, first touch included) and by whole peer processes on the
// same pixels (TESSALY_BENCH_PAGES=reused leaves first touch out; see
// bench/peers.h):
//   Djpeg/...       djpeg -colors 256 on a quality-90 JPEG of the picture;
//                   DjpegDecode/... is the same decode without reduction, to
//                   subtract for the reduction's own cost;
//   ImageMagick/... convert x.ppm -dither FloydSteinberg -colors 256, with
//                   ImageMagickCopy/... (convert x.ppm to PPM) to subtract;
//   Pngquant/...    pngquant 256 on a PNG of the picture (its time includes
//                   reading and writing PNG).
// psnr_db is the PSNR in dB of each result against the original picture
// (for djpeg, psnr_vs_decoded_db is against its own unreduced decode, which
// leaves out the JPEG loss). Run with --benchmark_repetitions=3
// --benchmark_enable_random_interleaving --benchmark_report_aggregates_only=true
// and read the medians.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/peers.h"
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
        PictureBuffer result =
            Convert24to8(picture.data(), Width, Height, int32_t(state.range(0)), red, green, blue);
        if (result == nullptr) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(result.get());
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

// The pictures of the comparison with other programs, and the files the
// peers read, kept beside the other benchmark pictures.
struct Photo {
    std::string name; // e.g. "photo.large"
    RgbImage image;
    std::string ppm, jpeg, png;
};

bool WritePpm(const std::string &path, const RgbImage &image) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return false;
    fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
    const bool ok = fwrite(image.rgb.data(), 1, image.rgb.size(), file) == image.rgb.size();
    return fclose(file) == 0 && ok;
}

const Photo *PhotoFor(const std::string &kind, const std::string &size) {
    static std::map<std::string, Photo> photos;
    const std::string name = kind + "." + size;
    auto found = photos.find(name);
    if (found != photos.end()) return found->second.image.width ? &found->second : nullptr;
    Photo &photo = photos[name];
    if (PicturesDir().empty()) return nullptr;
    const std::string base = PicturesDir() + "/quant-" + name;
    photo.name = name;
    photo.ppm = base + ".ppm";
    photo.jpeg = base + ".jpg";
    photo.png = base + ".png";
    RgbImage image;
    if (kind == "photo") {
        const bool large = size == "large";
        TruePicture picture = PhotoLikePicture(large ? 4000 : 1280, large ? 3000 : 1024, 7);
        image.width = picture.width;
        image.height = picture.height;
        image.rgb = std::move(picture.rgb);
    } else if (!ParseNetpbm(ReadFileBytes(BenchPicture(size + ".ppm")), &image)) {
        return nullptr;
    }
    if (FileBytes(photo.ppm) <= 0 && !WritePpm(photo.ppm, image)) return nullptr;
    if (FileBytes(photo.jpeg) <= 0 && HaveTool("cjpeg"))
        RunCommand("cjpeg -quality 90 '" + photo.ppm + "' >'" + photo.jpeg + "'");
    if (FileBytes(photo.png) <= 0)
        RunCommand(ImageMagick("convert") + " '" + photo.ppm + "' -quality 10 'png24:" + photo.png +
                   "'");
    photo.image = std::move(image);
    return &photo;
}

double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// A decoded result file as RGB ("" for ImageMagick's decoding of PNG).
std::vector<uint8_t> DecodedRgb(const std::string &path) {
    RgbImage image;
    if (ParseNetpbm(ReadFileBytes(path), &image)) return image.rgb;
    if (DecodeWithImageMagick(path, &image)) return image.rgb;
    return {};
}

void Reduce(benchmark::State &state, const char *kind, const char *size) {
    UsePagePolicy();
    const Photo *photo = PhotoFor(kind, size);
    if (!photo) return state.SkipWithError("no picture");
    const RgbImage &image = photo->image;
    uint8_t red[256], green[256], blue[256];
    std::vector<uint8_t> shown;
    for (auto _ : state) {
        PictureBuffer result =
            Convert24to8(image.rgb.data(), image.width, image.height, 256, red, green, blue);
        if (result == nullptr) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        if (shown.empty()) {
            shown.resize(image.rgb.size());
            for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
                shown[3 * i] = red[result[i]];
                shown[3 * i + 1] = green[result[i]];
                shown[3 * i + 2] = blue[result[i]];
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * image.width * image.height);
    if (!shown.empty()) state.counters["psnr_db"] = Psnr(image.rgb, shown);
}

// Runs command (with {in} and {out}) once per iteration and sets psnr_db
// from the last output, decoded, against the original picture.
void Peer(benchmark::State &state, const char *kind, const char *size, const std::string &tool,
          const std::string &input, const std::string &command, bool measure) {
    if (!HaveTool(tool)) return state.SkipWithError((tool + " is not installed").c_str());
    const Photo *photo = PhotoFor(kind, size);
    if (!photo) return state.SkipWithError("no picture");
    const std::string in = input == "jpeg" ? photo->jpeg : input == "png" ? photo->png : photo->ppm;
    const std::string out = TempPath(std::string(kind) + size + "-" + tool + ".out");
    std::string line = command;
    line.replace(line.find("{in}"), 4, "'" + in + "'");
    line.replace(line.find("{out}"), 5, "'" + out + "'");
    TimeProcess(state, line);
    state.SetItemsProcessed(state.iterations() * photo->image.width * photo->image.height);
    if (measure && state.iterations() > 0) {
        std::vector<uint8_t> result = DecodedRgb(out);
        state.counters["psnr_db"] = Psnr(photo->image.rgb, result);
        if (input == "jpeg") {
            const std::string plain = out + ".plain.ppm";
            if (RunCommand("djpeg -pnm '" + in + "' >'" + plain + "'") == 0)
                state.counters["psnr_vs_decoded_db"] = Psnr(DecodedRgb(plain), result);
            unlink(plain.c_str());
        }
    }
    unlink(out.c_str());
}

void Djpeg(benchmark::State &state, const char *kind, const char *size) {
    Peer(state, kind, size, "djpeg", "jpeg", "djpeg -colors 256 -pnm {in} >{out}", true);
}
void DjpegDecode(benchmark::State &state, const char *kind, const char *size) {
    Peer(state, kind, size, "djpeg", "jpeg", "djpeg -pnm {in} >{out}", false);
}
void ImageMagickReduce(benchmark::State &state, const char *kind, const char *size) {
    Peer(state, kind, size, "convert", "ppm",
         ImageMagick("convert") + " {in} -dither FloydSteinberg -colors 256 ppm:{out}", true);
}
void ImageMagickCopy(benchmark::State &state, const char *kind, const char *size) {
    Peer(state, kind, size, "convert", "ppm", ImageMagick("convert") + " {in} ppm:{out}", false);
}
void Pngquant(benchmark::State &state, const char *kind, const char *size) {
    Peer(state, kind, size, "pngquant", "png", "pngquant --force --output {out} 256 {in}", true);
}

[[maybe_unused]] const bool Registered = [] {
    using Function = void (*)(benchmark::State &, const char *, const char *);
    const struct {
        const char *label;
        Function function;
        bool process;
    } runs[] = {{"Reduce", Reduce, false},
                {"Djpeg", Djpeg, true},
                {"DjpegDecode", DjpegDecode, true},
                {"ImageMagick", ImageMagickReduce, true},
                {"ImageMagickCopy", ImageMagickCopy, true},
                {"Pngquant", Pngquant, true}};
    for (const char *kind : {"photo", "wizard"})
        for (const char *size : {"small", "large"})
            for (const auto &run : runs) {
                const std::string name = std::string(run.label) + "/" + kind + "/" + size;
                auto *b = benchmark::RegisterBenchmark(name.c_str(), run.function, kind, size)
                              ->Unit(benchmark::kMillisecond);
                if (run.process) b->UseManualTime()->Iterations(1);
            }
    return true;
}();

} // namespace
