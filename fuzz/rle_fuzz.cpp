// Fuzz target: LoadRLE through its file-name entry point.
#include "fuzz/fuzz_support.h"
#include "loaders/rle.h"

TESSALY_RECORD_LOADER_TARGET(LoadRLE)
