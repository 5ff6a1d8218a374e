// Picture memory: what holding a fresh 4000 x 3000 true-colour picture
// (36 MB) costs before any decoding, the picture written once from start to
// end as a loader writes it.
//
//   Fresh/picture   a buffer from NewPicture (a mapping of its own, huge
//                   pages asked for), written, given back;
//   Fresh/heap      the same through calloc and free, as pictures were
//                   allocated before (glibc maps a buffer this large with
//                   small pages);
//   Reused/heap     the same bytes written into memory already touched: the
//                   writing alone, with no first touch.
//
// The Fresh figures include the first touch of every page (about 10 us per
// 4 KiB page on these machines with small pages); Reused shows what is left
// without it. Read them as ratios to Reused, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "platform/memory/picture_buffer.h"

namespace {

constexpr size_t PictureBytes = size_t{4000} * 3000 * 3;

void WriteRows(uint8_t *picture) {
    // Row by row, as a decoder delivers them.
    constexpr size_t RowBytes = 4000 * 3;
    for (size_t at = 0; at < PictureBytes; at += RowBytes)
        memset(picture + at, int(at / RowBytes), RowBytes);
    benchmark::DoNotOptimize(picture);
    benchmark::ClobberMemory();
}

void BM_FreshPicture(benchmark::State &state) {
    for (auto _ : state) {
        PictureBuffer picture = NewPicture(PictureBytes);
        if (!picture) return state.SkipWithError("no memory");
        WriteRows(picture.get());
    }
}
BENCHMARK(BM_FreshPicture)->Name("Fresh/picture")->Unit(benchmark::kMillisecond);

void BM_FreshHeap(benchmark::State &state) {
    for (auto _ : state) {
        auto *picture = static_cast<uint8_t *>(calloc(PictureBytes, 1));
        if (!picture) return state.SkipWithError("no memory");
        WriteRows(picture);
        free(picture);
    }
}
BENCHMARK(BM_FreshHeap)->Name("Fresh/heap")->Unit(benchmark::kMillisecond);

void BM_ReusedHeap(benchmark::State &state) {
    auto *picture = static_cast<uint8_t *>(calloc(PictureBytes, 1));
    if (!picture) return state.SkipWithError("no memory");
    WriteRows(picture); // touched before timing
    for (auto _ : state)
        WriteRows(picture);
    free(picture);
}
BENCHMARK(BM_ReusedHeap)->Name("Reused/heap")->Unit(benchmark::kMillisecond);

} // namespace
