// Fuzz target: ProbeGIF then LoadGIF, as the viewer calls them.
#include "fuzz/fuzz_support.h"
#include "loaders/gif.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = fuzz::MemoryFile(data, size);
    if (!path) return 0;
    int32_t width = 0, height = 0;
    ProbeGIF(path, &width, &height);
    uint8_t palette[768];
    uint8_t *pixels = LoadGIF(path, palette, &width, &height);
    if (pixels) {
        // The buffer must hold every pixel the outputs announce.
        fuzz::TouchLastByte(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
        free(pixels);
    }
    return 0;
}
