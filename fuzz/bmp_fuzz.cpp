// Fuzz target: LoadBMP through its file-name entry point.
#include "fuzz/fuzz_support.h"
#include "loaders/bmp.h"

TESSALY_RECORD_LOADER_TARGET(LoadBMP)
