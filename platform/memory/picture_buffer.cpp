#include "platform/memory/picture_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr size_t HugePageBytes = size_t{2} << 20;

// A private anonymous mapping of at least `bytes`, starting on a huge-page
// boundary so that every whole 2 MiB of it can be one huge page. The kernel
// hands out zeroed pages on first write and commits nothing before.
PictureBuffer MapPicture(size_t bytes) {
    const size_t length = (bytes + HugePageBytes - 1) & ~(HugePageBytes - 1);
    if (length < bytes) return nullptr; // the rounding overflowed
    // Mapped with room to slide to the boundary; the slack is given back.
    const size_t reserved = length + HugePageBytes;
    void *mapping =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (start + HugePageBytes - 1) & ~uintptr_t{HugePageBytes - 1};
    if (aligned > start) munmap(mapping, aligned - start);
    const size_t after = start + reserved - (aligned + length);
    if (after > 0) munmap(reinterpret_cast<void *>(aligned + length), after);
    auto *picture = reinterpret_cast<uint8_t *>(aligned);
    // Only advice: without huge pages the mapping still works, with small pages.
    // The pages are left for the decoding to touch: a second thread touching
    // them ahead of it saved nothing measurable on two shared cores, and
    // could not know how far a short file will reach.
    madvise(picture, length, MADV_HUGEPAGE);
    return PictureBuffer(picture, PictureMemoryRelease{length});
}

} // namespace

void PictureMemoryRelease::operator()(uint8_t *bytes) const noexcept {
    if (mappedBytes != 0)
        munmap(bytes, mappedBytes);
    else
        free(bytes);
}

PictureBuffer NewPicture(size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes >= MappedPictureBytes) return MapPicture(bytes);
    return PictureBuffer(static_cast<uint8_t *>(calloc(bytes, 1)));
}

PictureBuffer NewUnclearedPicture(size_t bytes) {
    if (bytes == 0) return nullptr;
    // A mapping is zeroed anyway, at no cost beyond the first write.
    if (bytes >= MappedPictureBytes) return MapPicture(bytes);
    return PictureBuffer(static_cast<uint8_t *>(malloc(bytes)));
}

void MallocRelease::operator()(void *memory) const noexcept {
    free(memory);
}
