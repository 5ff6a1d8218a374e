// Reading a picture file: the owner that closes it, its length, and the
// byte-order readers the loaders share on the stream (those on bytes already
// read are platform/memory/byte_order.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "loaders/picinfo.h"
#include "platform/memory/byte_order.h"

struct FileClose {
    void operator()(FILE *stream) const noexcept { fclose(stream); }
};

// An open file, closed when the owner goes.
using FileOwner = std::unique_ptr<FILE, FileClose>;

// Starts a load: clears the cause in status, then opens the bytes the status
// record holds as a stream, or, without them, the named file for reading as
// raw bytes. When it cannot be opened the cause goes into status and the
// owner is null. A directory opens (its reads then fail); status says so.
FileOwner OpenPictureFile(const char *fileName, LoadStatus *status);

// A read-only stream over bytes in memory, which must outlive it; null when
// no stream can be had.
FileOwner OpenBytes(const InputBytes &input);

// Length of an open stream in bytes; the stream is left at its start.
long FileSize(FILE *stream);

int32_t ReadLE16(FILE *stream);
int32_t ReadLE32(FILE *stream);
int32_t ReadBE16(FILE *stream);
uint32_t ReadBE32(FILE *stream);

void ClearBytes(void *buffer, int32_t count);
