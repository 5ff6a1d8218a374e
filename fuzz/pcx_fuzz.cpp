// Fuzz target: LoadPCX through its file-name entry point.
#include "fuzz/fuzz_support.h"
#include "loaders/pcx.h"

TESSALY_RECORD_LOADER_TARGET(LoadPCX)
