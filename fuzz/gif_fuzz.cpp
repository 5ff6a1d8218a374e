// Fuzz target: the GIF reader as the programs call it: one look at the
// file's bytes (sniffing and the size probe), then one decode of the same
// bytes through the record's entry point, whose picture must have the size
// the look announced.
#include "fuzz/fuzz_support.h"
#include "loaders/gif.h"
#include "loaders/sniff.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const InputBytes input{data, size};
    const PictureProbe probe = ProbeBytes(input);
    PicInfo info;
    LoadStatus status = fuzz::SilentStatus(&input);
    const int result = LoadGIFPicture(fuzz::InputName, &info, &status);
    fuzz::CheckLoad(result, info, status);
    if (result == 1) {
        // The viewer sizes its screen from the look before the load.
        if (probe.format != SniffGif || probe.sizeResult != 0) abort();
        if (probe.width != info.width || probe.height != info.height) abort();
        if (info.pixelKind != Pixels8) abort();
    }
    return 0;
}
