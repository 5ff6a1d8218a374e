/*
 * Serves a caller's bytes through stdio by giving fopencookie callbacks that share one
 * heap-allocated cookie. Reads advance the cookie's position and seeks replace it. The bytes are
 * borrowed; fclose deletes just the cookie, through CloseMemory.
 */
#include "platform/memory/memory_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/types.h>

namespace {

struct MemoryStream {
    const uint8_t *bytes;
    size_t length;
    off64_t position; // may lie past the end, as in a file
};

ssize_t ReadMemory(void *cookie, char *to, size_t count) {
    MemoryStream &m = *static_cast<MemoryStream *>(cookie);
    if (m.position >= static_cast<off64_t>(m.length)) return 0;
    // Unsigned, so a position past the end would wrap here without the test above. With length 10
    // and position 8, a request for 4 copies 2.
    const size_t left = m.length - static_cast<size_t>(m.position);
    const size_t n = std::min(count, left);
    memcpy(to, m.bytes + m.position, n);
    m.position += static_cast<off64_t>(n);
    return static_cast<ssize_t>(n);
}

int SeekMemory(void *cookie, off64_t *offset, int whence) {
    MemoryStream &m = *static_cast<MemoryStream *>(cookie);
    off64_t base = 0;
    if (whence == SEEK_CUR)
        base = m.position;
    else if (whence == SEEK_END)
        base = static_cast<off64_t>(m.length);
    else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    // Before the start is refused, as a file refuses it.
    if (*offset < -base || *offset > INT64_MAX - base) {
        errno = EINVAL;
        return -1;
    }
    // Cannot overflow, as the limits were tested by subtraction. With length 10, SEEK_END and -3
    // give 7, while -11 was refused.
    m.position = base + *offset;
    *offset = m.position;
    return 0;
}

int CloseMemory(void *cookie) {
    delete static_cast<MemoryStream *>(cookie);
    return 0;
}

} // namespace

FILE *OpenMemoryStream(const uint8_t *bytes, size_t length) {
    auto *cookie = new (std::nothrow) MemoryStream{bytes, length, 0};
    if (!cookie) return nullptr;
    const cookie_io_functions_t functions{ReadMemory, nullptr, SeekMemory, CloseMemory};
    FILE *stream = fopencookie(cookie, "rb", functions);
    // Without a stream no fclose will run CloseMemory.
    if (!stream) delete cookie;
    return stream;
}
