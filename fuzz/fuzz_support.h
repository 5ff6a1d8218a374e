// Shared by the fuzz targets: each input reaches the code under test as a
// file's bytes in memory, as the programs hand over a file they have read
// once; nothing is written to a file for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "loaders/picinfo.h"

namespace fuzz {

// The name the inputs go by in the loaders' messages.
constexpr const char *InputName = "fuzz input";

// Writes data into the process's one memory file (created on first use) and
// returns its path, or null when the file cannot be written: for a target
// that reaches the code under test through a file name, as a program's
// whole path does.
inline const char *MemoryFile(const uint8_t *data, size_t size) {
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("tessaly-fuzz", 0);
        if (fd < 0) return nullptr;
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    if (ftruncate(fd, 0) != 0) return nullptr;
    size_t done = 0;
    while (done < size) {
        ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) return nullptr;
        done += static_cast<size_t>(wrote);
    }
    return path;
}

// Settings every target starts with: a 2 MB picture limit (which also
// bounds the JPEG decoder's working memory) keeps each run short, so that a
// header claiming a huge picture costs a refusal, not a slow execution
// (TESSALY_MAX_MB given by the caller wins).
inline void Setup() {
    setenv("TESSALY_MAX_MB", "2", 0);
}

// The status record of one load of the bytes in input, its messages dropped
// so that the fuzzer's own output stays readable.
inline LoadStatus SilentStatus(const InputBytes *input) {
    LoadStatus status;
    status.messages = nullptr;
    status.input = input;
    return status;
}

// Reads the last of count bytes, so that the address sanitizer reports a
// buffer smaller than its announced size.
inline void TouchLastByte(const uint8_t *buffer, size_t count) {
    if (count == 0) abort();
    volatile uint8_t last = buffer[count - 1];
    (void)last;
}

// Rows [first, end) of a picture must be all zero. One comparison of the
// rows with themselves one byte on: a loop over the bytes here would be
// instrumented like the code under test and take a quarter of a run.
inline void CheckZeroRows(const uint8_t *pixels, size_t rowBytes, int32_t first, int32_t end) {
    if (first >= end) return;
    const uint8_t *rows = pixels + static_cast<size_t>(first) * rowBytes;
    const size_t count = static_cast<size_t>(end - first) * rowBytes;
    if (rows[0] != 0 || memcmp(rows, rows + 1, count - 1) != 0)
        abort(); // a row written outside the band announced
}

// Checks what a loader of the shared record left behind: a delivered
// picture holds width x height pixels of its kind and a terminated comment,
// its status names no cause, its damage counts rows the picture has, and
// every row outside the band it says it wrote is still zero (the converter
// writes zeros for those rows without reading them); a failed load leaves
// no pixels and names its cause.
inline void CheckLoad(int result, const PicInfo &info, const LoadStatus &status) {
    if (result == 1) {
        if (!info.pixels || info.width <= 0 || info.height <= 0) abort();
        if (info.pixelKind != Pixels8 && info.pixelKind != Pixels24) abort();
        const size_t rowBytes =
            static_cast<size_t>(info.width) * (info.pixelKind == Pixels24 ? 3 : 1);
        TouchLastByte(info.pixels.get(), rowBytes * static_cast<size_t>(info.height));
        if (info.comment && strlen(info.comment.get()) > (size_t{1} << 30)) abort();
        if (status.error != LoadError::None) abort();
        if (strnlen(status.damage, sizeof status.damage) >= sizeof status.damage) abort();
        if (status.rowsDecoded < -1 || status.rowsDecoded > info.height) abort();
        if (status.firstRowWritten < 0 || status.firstRowWritten > status.endRowWritten) abort();
        const int32_t end = status.endRowWritten < info.height ? status.endRowWritten : info.height;
        const int32_t first = status.firstRowWritten < end ? status.firstRowWritten : end;
        CheckZeroRows(info.pixels.get(), rowBytes, 0, first);
        CheckZeroRows(info.pixels.get(), rowBytes, end, info.height);
    } else {
        if (info.pixels) abort();
        if (status.error == LoadError::None) abort();
        if (strlen(status.detail) >= sizeof status.detail) abort();
    }
}

} // namespace fuzz

// The two entry points of a target for a loader of the shared record, given
// each input as a file's bytes in memory.
#define TESSALY_RECORD_LOADER_TARGET(load)                                                         \
    extern "C" int LLVMFuzzerInitialize(int *, char ***) {                                         \
        fuzz::Setup();                                                                             \
        return 0;                                                                                  \
    }                                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                      \
        const InputBytes input{data, size};                                                        \
        PicInfo info;                                                                              \
        LoadStatus status = fuzz::SilentStatus(&input);                                            \
        const int result = load(fuzz::InputName, &info, &status);                                  \
        fuzz::CheckLoad(result, info, status);                                                     \
        return 0;                                                                                  \
    }
