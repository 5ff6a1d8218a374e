// Picture memory and its owner. Every pixel buffer that a loader hands
// out, the colour reduction's result and the loaders' picture-sized work
// buffers come from here and go back through PictureBuffer's deleter, so
// that how pictures are allocated can change in this one place.
//
// Large buffers are mappings of their own that ask the kernel for huge
// pages: the first write to fresh memory is what holding a whole picture
// costs, and a 2 MiB page is cleared at a fraction of the cost of 512
// small ones. Pages come zero-filled from the kernel when first written,
// so a picture that a short file fills only in part costs what the file
// holds, whatever size the file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// How a picture buffer goes back: unmapped when it is a mapping of its own
// (mappedBytes is its length), freed otherwise.
struct PictureMemoryRelease {
    size_t mappedBytes = 0;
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

// Buffers from this size on are mappings of their own; smaller ones come
// from the heap, where a mapping's page-sized rounding would waste more
// than huge pages save.
constexpr size_t MappedPictureBytes = size_t{1} << 20;

// Owner of memory from malloc or realloc (comment texts, tables).
struct MallocRelease {
    void operator()(void *memory) const noexcept;
};
template <typename T> using MallocOwned = std::unique_ptr<T, MallocRelease>;
