#include "loaders/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/memory/picture_limit.h"

namespace {

// Owns a descriptor opened here; standard input is borrowed, not closed.
struct Descriptor {
    int fd = -1;
    bool owned = false;
    ~Descriptor() {
        if (owned && fd >= 0) close(fd);
    }
};

// Refuses a file past the limit, with its size (or "more than" the limit
// for a stream whose size is not known) and the limit in force.
void NoteFileTooLarge(LoadStatus *status, uint64_t bytes, bool sizeKnown) {
    constexpr double Megabyte = 1 << 20;
    bool bySetting = false;
    const uint64_t limit = PictureLimitInForce(&bySetting);
    char detail[sizeof status->detail];
    if (sizeKnown)
        snprintf(detail, sizeof detail, "the file holds %.0f MB; the limit is %llu MB%s",
                 ceil(static_cast<double>(bytes) / Megabyte),
                 static_cast<unsigned long long>(limit >> 20),
                 bySetting ? " (TESSALY_MAX_MB)" : "");
    else
        snprintf(detail, sizeof detail, "the file holds more than the limit of %llu MB%s",
                 static_cast<unsigned long long>(limit >> 20),
                 bySetting ? " (TESSALY_MAX_MB)" : "");
    NoteLoadError(status, LoadError::TooLarge, detail);
}

// First room for a stream of unknown length; it doubles as it fills.
constexpr size_t FirstRoom = 64 * 1024;

} // namespace

const char *InputDisplayName(const char *fileName) {
    return strcmp(fileName, StandardInputName) == 0 ? "standard input" : fileName;
}

bool ReadInputFile(const char *fileName, InputFile *file, LoadStatus *status) {
    if (status) ClearLoadError(status);
    file->data.clear();
    file->bytes = InputBytes{};
    Descriptor in;
    if (strcmp(fileName, StandardInputName) == 0) {
        in.fd = STDIN_FILENO;
    } else {
        in.fd = open(fileName, O_RDONLY | O_CLOEXEC);
        in.owned = true;
    }
    if (in.fd < 0) {
        const int reason = errno;
        if (reason == ENOENT || reason == ENOTDIR)
            NoteLoadError(status, LoadError::NoSuchFile);
        else
            NoteLoadError(status, LoadError::CannotOpen, strerror(reason));
        return false;
    }
    struct stat about;
    bool sizeKnown = false;
    uint64_t size = 0;
    if (fstat(in.fd, &about) == 0) {
        if (S_ISDIR(about.st_mode)) {
            NoteLoadError(status, LoadError::IsDirectory);
            return false;
        }
        sizeKnown = S_ISREG(about.st_mode);
        size = static_cast<uint64_t>(about.st_size);
    }
    bool bySetting = false;
    const uint64_t limit = PictureLimitInForce(&bySetting);
    if (sizeKnown && size > limit) {
        NoteFileTooLarge(status, size, true);
        return false;
    }
    // A regular file is read in one piece of its size (and one byte more, to
    // see that it did not grow); a stream grows the room as it fills, never
    // past the limit and a byte.
    std::vector<uint8_t> &data = file->data;
    size_t room = sizeKnown ? static_cast<size_t>(size) + 1 : FirstRoom;
    size_t used = 0;
    for (;;) {
        if (used == room) {
            if (room > limit) break;
            room = static_cast<size_t>(std::min<uint64_t>(uint64_t{room} * 2, limit + 1));
        }
        if (data.size() < room) data.resize(room);
        const ssize_t got = read(in.fd, data.data() + used, room - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            NoteLoadError(status, LoadError::CannotOpen, strerror(errno));
            return false;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    if (used > limit) {
        NoteFileTooLarge(status, used, false);
        return false;
    }
    data.resize(used);
    data.shrink_to_fit();
    file->bytes = InputBytes{data.data(), data.size()};
    return true;
}
