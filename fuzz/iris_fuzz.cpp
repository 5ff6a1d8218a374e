// Fuzz target: LoadIRIS through its file-name entry point.
#include "fuzz/fuzz_support.h"
#include "loaders/iris.h"

TESSALY_RECORD_LOADER_TARGET(LoadIRIS)
