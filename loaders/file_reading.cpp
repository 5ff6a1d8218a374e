/*
 * Turns a file name or a block of memory into a stream that closes itself, then measures it and
 * reads integers from it in either byte order. The open step resets the status record first, so
 * any cause found there afterwards belongs to this load. The integer readers return no error:
 * callers test the stream's indicators after a group of reads.
 */
#include "loaders/file_reading.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/memory/memory_stream.h"

FileOwner OpenBytes(const InputBytes &input) {
    return FileOwner(OpenMemoryStream(input.bytes, input.length));
}

FileOwner OpenPictureFile(const char *fileName, LoadStatus *status) {
    if (status) ClearLoadError(status);
    // Bytes held by the status record win over the name, which is then not looked at.
    if (status && status->input) {
        FileOwner stream = OpenBytes(*status->input);
        if (!stream) NoteLoadError(status, LoadError::OutOfMemory);
        return stream;
    }
    FileOwner file(fopen(fileName, "rb"));
    if (!file) {
        // Saved at once, since a later library call may change errno.
        const int reason = errno;
        if (reason == ENOENT || reason == ENOTDIR)
            NoteLoadError(status, LoadError::NoSuchFile);
        else
            NoteLoadError(status, LoadError::CannotOpen, strerror(reason));
        return file;
    }
    struct stat about;
    if (fstat(fileno(file.get()), &about) == 0 && S_ISDIR(about.st_mode))
        NoteLoadError(status, LoadError::IsDirectory);
    return file;
}

long FileSize(FILE *stream) {
    fseek(stream, 0, SEEK_END);
    long size = ftell(stream);
    fseek(stream, 0, SEEK_SET);
    return size;
}

// Bytes 34 12 give 52 + 256 * 18 = 4660; two missing bytes give -1 - 256 = -257.
int32_t ReadLE16(FILE *stream) {
    int b0 = getc(stream);
    int b1 = getc(stream);
    return b0 + 256 * b1;
}

int32_t ReadLE32(FILE *stream) {
    // A missing byte enters the sum as 0xFFFFFFFF, not 0xFF, so four of them give -16843009.
    uint32_t b0 = static_cast<uint32_t>(getc(stream));
    uint32_t b1 = static_cast<uint32_t>(getc(stream));
    uint32_t b2 = static_cast<uint32_t>(getc(stream));
    uint32_t b3 = static_cast<uint32_t>(getc(stream));
    // Unsigned arithmetic, then reinterpreted: FF FF FF FF gives -1.
    return static_cast<int32_t>(b0 + (b1 << 8) + (b2 << 16) + (b3 << 24));
}

// A short block read leaves the missing bytes at 0.
int32_t ReadBE16(FILE *stream) {
    uint8_t b[2] = {0, 0};
    if (fread(b, 1, 2, stream) != 2) { /* callers check the stream's indicators */
    }
    return BE16At(b);
}

uint32_t ReadBE32(FILE *stream) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (fread(b, 1, 4, stream) != 4) { /* callers check the stream's indicators */
    }
    return BE32At(b);
}

void ClearBytes(void *buffer, int32_t count) {
    // A negative count would convert to a huge size_t.
    if (count > 0) memset(buffer, 0, static_cast<size_t>(count));
}
