// Fuzz target: LoadJPEG through its file-name entry point.
#include "fuzz/fuzz_support.h"
#include "loaders/jpeg.h"

TESSALY_RECORD_LOADER_TARGET(LoadJPEG)
