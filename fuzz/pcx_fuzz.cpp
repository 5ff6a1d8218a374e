// Fuzz target: LoadPCX through its file-name entry point.
#include "fuzz/fuzz_support.h"
#include "loaders/pcx.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = fuzz::MemoryFile(data, size);
    if (!path) return 0;
    PicInfo info{};
    fuzz::CheckLoad(LoadPCX(path, &info), &info);
    return 0;
}
