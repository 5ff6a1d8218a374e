#include "loaders/sniff.h"

#include "loaders/file_reading.h"

int32_t SniffBytes(const uint8_t *bytes, size_t count) {
    const PictureFormat *format = FormatOfBytes(bytes, count);
    return format ? format->sniffCode : SniffUnknown;
}

int32_t SniffFormat(const char *fileName) {
    return ProbePicture(fileName).format;
}

PictureProbe ProbePicture(const char *fileName) {
    PictureProbe probe;
    FileOwner file = OpenPictureFile(fileName, &probe.status);
    if (!file) return probe; // SniffNoFile
    probe.headLength = fread(probe.head, 1, sizeof probe.head, file.get());
    const PictureFormat *format = FormatOfBytes(probe.head, probe.headLength);
    if (!format) {
        probe.format = SniffUnknown;
        NoteLoadError(&probe.status, LoadError::NotAPicture);
        return probe;
    }
    probe.format = format->sniffCode;
    if (format->probeSize) format->probeSize(file.get(), &probe);
    return probe;
}
