// Fuzz target: Convert24to8 on small pictures. The first bytes choose the
// width, the height and the colour count; the rest, repeated as needed, are
// the pixels.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quant/convert.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    int32_t width = data[0] % 32 + 1;
    int32_t height = data[1] % 32 + 1;
    int32_t colourCount = ((data[2] << 8) | data[3]) % 280 - 10; // -10 to 269
    const uint8_t *colours = data + 4;
    size_t colourBytes = size - 4;

    std::vector<uint8_t> source(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = colours[i % colourBytes];
    const std::vector<uint8_t> original = source;

    uint8_t red[256], green[256], blue[256];
    PictureBuffer result =
        Convert24to8(source.data(), width, height, colourCount, red, green, blue);
    if (!result) abort(); // a small picture always converts
    int32_t limit = colourCount <= 0 ? 255 : colourCount > 256 ? 256 : colourCount;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        if (result[i] >= limit) abort(); // an index past the colours asked for
    if (source != original) abort();     // the source stays the caller's, unchanged
    return 0;
}
