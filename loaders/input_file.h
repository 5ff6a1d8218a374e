// Reading a picture file whole into memory, once, before anything looks at
// it: sniffing and loading then read the same bytes, so a pipe, a FIFO or
// standard input ("-") is read like any file. The file's own size counts
// against the picture-size limit.
#pragma once

#include <cstdint>
#include <vector>

#include "loaders/picinfo.h"

// The name that means standard input.
constexpr const char *StandardInputName = "-";

// A file's bytes, owned.
struct InputFile {
    std::vector<uint8_t> data;
    InputBytes bytes; // a view of data
};

// Reads the named file (standard input for "-") whole into file. False when
// it cannot be read, with the cause in status: no such file, a directory,
// cannot be opened (the system's reason), or too large — refused before more
// than the limit in force is read, which also ends an endless pipe.
bool ReadInputFile(const char *fileName, InputFile *file, LoadStatus *status);

// How a file is named in messages: "standard input" for "-", else the name.
const char *InputDisplayName(const char *fileName);
