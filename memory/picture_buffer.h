// Picture memory and its owner. Every pixel buffer that a loader hands
// out, the colour reduction's result and the loaders' picture-sized work
// buffers come from here and go back through PictureBuffer's deleter, so
// that how pictures are allocated can change in this one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct PictureMemoryRelease {
    void operator()(uint8_t *bytes) const noexcept;
};

// Owns a picture buffer; null when there is none.
using PictureBuffer = std::unique_ptr<uint8_t[], PictureMemoryRelease>;

// `bytes` bytes of zeroes. Pages are not touched until written, so a large
// picture that a short file fills only in part costs what the file holds.
// Null when memory runs out (or bytes is 0).
PictureBuffer NewPicture(size_t bytes);

// `bytes` bytes with no promised content, for a buffer whose every byte is
// written before it is read. Null when memory runs out (or bytes is 0).
PictureBuffer NewUnclearedPicture(size_t bytes);

// Owner of memory from malloc or realloc (comment texts, tables).
struct MallocRelease {
    void operator()(void *memory) const noexcept;
};
template <typename T> using MallocOwned = std::unique_ptr<T, MallocRelease>;
