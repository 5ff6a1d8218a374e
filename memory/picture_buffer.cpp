/*
 * Allocates picture memory with calloc or malloc, and frees it in the deleters that the owning
 * pointers call.
 */
#include "memory/picture_buffer.h"

#include <cstdlib>

void PictureMemoryRelease::operator()(uint8_t *bytes) const noexcept {
    free(bytes);
}

PictureBuffer NewPicture(size_t bytes) {
    // calloc may return a non-null pointer for zero bytes.
    if (bytes == 0) return nullptr;
    return PictureBuffer(static_cast<uint8_t *>(calloc(bytes, 1)));
}

PictureBuffer NewUnclearedPicture(size_t bytes) {
    if (bytes == 0) return nullptr;
    return PictureBuffer(static_cast<uint8_t *>(malloc(bytes)));
}

void MallocRelease::operator()(void *memory) const noexcept {
    free(memory);
}
