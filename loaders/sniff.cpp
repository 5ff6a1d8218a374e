/*
 * Names a picture's format from its first bytes, measures it where the format has a size probe,
 * and runs the matching loader. ProbePicture reads a file and hands its bytes to ProbeBytes.
 * LoadPictureBytes probes bytes it is given, then turns the sniffing code back into a format entry
 * to reach the loader. A failed probe carries its cause in its own status.
 */
#include "loaders/sniff.h"

#include <algorithm>
#include <cstring>

#include "loaders/file_reading.h"
#include "loaders/input_file.h"

int32_t SniffBytes(const uint8_t *bytes, size_t count) {
    const PictureFormat *format = FormatOfBytes(bytes, count);
    return format ? format->sniffCode : SniffUnknown;
}

int32_t SniffFormat(const char *fileName) {
    return ProbePicture(fileName).format;
}

PictureProbe ProbeBytes(const InputBytes &input) {
    PictureProbe probe;
    probe.headLength = std::min(input.length, sizeof probe.head);
    // Empty input may come with a null pointer, which memcpy does not allow even for a length of
    // zero.
    if (probe.headLength > 0) memcpy(probe.head, input.bytes, probe.headLength);
    const PictureFormat *format = FormatOfBytes(probe.head, probe.headLength);
    if (!format) {
        probe.format = SniffUnknown;
        NoteLoadError(&probe.status, LoadError::NotAPicture);
        return probe;
    }
    probe.format = format->sniffCode;
    if (format->probeSize) {
        FileOwner stream = OpenBytes(input);
        if (!stream) {
            NoteLoadError(&probe.status, LoadError::OutOfMemory);
            return probe;
        }
        format->probeSize(stream.get(), &probe);
    }
    return probe;
}

PictureProbe ProbePicture(const char *fileName) {
    InputFile file;
    LoadStatus status;
    if (!ReadInputFile(fileName, &file, &status)) {
        PictureProbe probe; // SniffNoFile
        // A directory opens; it is no file of a known format.
        if (status.error == LoadError::IsDirectory) probe.format = SniffUnknown;
        probe.status = status;
        return probe;
    }
    return ProbeBytes(file.bytes);
}

int LoadPictureBytes(const uint8_t *bytes, size_t length, const char *name, PicInfo *info,
                     LoadStatus *status) {
    const InputBytes input{bytes, length};
    const PictureProbe probe = ProbeBytes(input);
    const PictureFormat *format = FormatOfCode(probe.format);
    // A recognised format can still carry an error from its size probe, so both are checked.
    if (!format || probe.status.error != LoadError::None) {
        NoteLoadError(status,
                      probe.status.error == LoadError::None ? LoadError::NotAPicture
                                                            : probe.status.error,
                      probe.status.detail);
        return 0;
    }
    if (!format->load) {
        NoteLoadError(status, LoadError::KindNotRead, "animation");
        return 0;
    }
    // The loader finds the bytes through status, which must not be null here. input is a local, so
    // the pointer is cleared before returning; otherwise it would dangle.
    status->input = &input;
    const int result = format->load(name, info, status);
    status->input = nullptr;
    return result;
}
