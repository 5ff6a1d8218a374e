// Fuzz target: LoadTarga through its file-name entry point.
#include "fuzz/fuzz_support.h"
#include "loaders/targa.h"

TESSALY_RECORD_LOADER_TARGET(LoadTarga)
