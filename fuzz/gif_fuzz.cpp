// Fuzz target: the GIF reader as the programs call it: one look at the file
// (sniffing and the GIF probe), then LoadGIF and the record's road, which
// must agree.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "loaders/gif.h"
#include "loaders/sniff.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = fuzz::MemoryFile(data, size);
    if (!path) return 0;
    const PictureProbe probe = ProbePicture(path);
    int32_t width = 0, height = 0;
    if (probe.format == SniffGif && (ProbeGIF(path, &width, &height) != probe.sizeResult ||
                                     width != probe.width || height != probe.height))
        abort(); // the one look and the probe see the same file
    // Entries past the image's table keep their value, as the record's
    // zeroed maps do.
    uint8_t palette[768] = {};
    PictureBuffer pixels = LoadGIF(path, palette, &width, &height);
    if (pixels) {
        // The buffer must hold every pixel the outputs announce.
        fuzz::TouchLastByte(pixels.get(), static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    PicInfo info;
    LoadStatus status;
    const int result = LoadGIFPicture(path, &info, &status);
    fuzz::CheckLoad(result, info, status);
    if ((result == 1) != (pixels != nullptr)) abort();
    if (result == 1) {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (info.width != width || info.height != height) abort();
        if (memcmp(info.pixels.get(), pixels.get(), count) != 0) abort();
        for (int i = 0; i < 256; ++i)
            if (palette[3 * i] != info.mapRed[i] >> 2 || palette[3 * i + 2] != info.mapBlue[i] >> 2)
                abort();
    }
    return 0;
}
