// Fuzz target: LoadPBM through its file-name entry point.
#include "fuzz/fuzz_support.h"
#include "loaders/pbm.h"

TESSALY_RECORD_LOADER_TARGET(LoadPBM)
