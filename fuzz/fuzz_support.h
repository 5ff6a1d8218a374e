// Shared by the fuzz targets: the loaders take a file name, so each input is
// written to a memory file and handed over as its /proc/self/fd path.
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

// Writes data into the process's one memory file (created on first use) and
// returns its path, or null when the file cannot be written.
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

// The status record of one load, its messages dropped so that the fuzzer's
// own output stays readable.
inline LoadStatus SilentStatus() {
    LoadStatus status;
    status.messages = nullptr;
    return status;
}

// Reads the last of count bytes, so that the address sanitizer reports a
// buffer smaller than its announced size.
inline void TouchLastByte(const uint8_t *buffer, size_t count) {
    if (count == 0) abort();
    volatile uint8_t last = buffer[count - 1];
    (void)last;
}

// Checks what a loader of the shared record left behind: a delivered
// picture holds width x height pixels of its kind and a terminated comment,
// and its status names no cause; a failed load leaves no pixels and names
// its cause.
inline void CheckLoad(int result, const PicInfo &info, const LoadStatus &status) {
    if (result == 1) {
        if (!info.pixels || info.width <= 0 || info.height <= 0) abort();
        if (info.pixelKind != Pixels8 && info.pixelKind != Pixels24) abort();
        size_t bytesPerPixel = info.pixelKind == Pixels24 ? 3 : 1;
        TouchLastByte(info.pixels.get(), static_cast<size_t>(info.width) *
                                             static_cast<size_t>(info.height) * bytesPerPixel);
        if (info.comment && strlen(info.comment.get()) > (size_t{1} << 30)) abort();
        if (status.error != LoadError::None) abort();
    } else {
        if (info.pixels) abort();
        if (status.error == LoadError::None) abort();
        if (strlen(status.detail) >= sizeof status.detail) abort();
    }
}

} // namespace fuzz

// The two entry points of a target for a loader of the shared record,
// reached through its file-name entry point.
#define TESSALY_RECORD_LOADER_TARGET(load)                                                         \
    extern "C" int LLVMFuzzerInitialize(int *, char ***) {                                         \
        fuzz::Setup();                                                                             \
        return 0;                                                                                  \
    }                                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                      \
        const char *path = fuzz::MemoryFile(data, size);                                           \
        if (!path) return 0;                                                                       \
        PicInfo info;                                                                              \
        LoadStatus status = fuzz::SilentStatus();                                                  \
        const int result = load(path, &info, &status);                                             \
        fuzz::CheckLoad(result, info, status);                                                     \
        return 0;                                                                                  \
    }
