// tessaly-topnm FILE: decodes a picture with the viewer's own loaders and
// writes it to standard output as a PAM (P7) RGB image. The descriptions
// and the comment a loader sets go to standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "loaders/loader_table.h"
#include "loaders/picinfo.h"
#include "loaders/sniff.h"

namespace {

int Fail(const char *fileName, const char *reason) {
    fprintf(stderr, "tessaly-topnm: %s: %s\n", fileName, reason);
    return 1;
}

int WritePam(const uint8_t *pixels, int32_t width, int32_t height, int32_t pixelKind,
             const uint8_t *red, const uint8_t *green, const uint8_t *blue) {
    printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", width, height);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        const size_t rowStart = static_cast<size_t>(y) * width;
        if (pixelKind == Pixels24) {
            memcpy(row.data(), pixels + rowStart * 3, row.size());
        } else {
            for (int32_t x = 0; x < width; ++x) {
                uint8_t index = pixels[rowStart + x];
                row[x * 3] = red[index];
                row[x * 3 + 1] = green[index];
                row[x * 3 + 2] = blue[index];
            }
        }
        if (fwrite(row.data(), 1, row.size(), stdout) != row.size()) return 1;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

void Describe(const PicInfo &info) {
    if (info.infoShort[0]) fprintf(stderr, "%.128s\n", info.infoShort);
    if (info.infoLong[0]) fprintf(stderr, "%.128s\n", info.infoLong);
    if (info.comment) fprintf(stderr, "%s\n", info.comment.get());
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tessaly-topnm FILE\n");
        return 2;
    }
    const char *fileName = argv[1];
    const PictureProbe probe = ProbePicture(fileName);
    const int32_t format = probe.format;
    if (format == SniffNoFile) return Fail(fileName, strerror(errno ? errno : ENOENT));
    if (format == SniffUnknown) return Fail(fileName, "not a picture format Tessaly reads");
    if (format == SniffFli) return Fail(fileName, "an FLI animation, not a still picture");
    if (format == SniffGif && probe.gifResult != 0) return Fail(fileName, "not a GIF87a file");

    RecordLoader load = RecordLoaderFor(format);
    if (!load) return Fail(fileName, "no loader for this format in this build");
    PicInfo info;
    // Some loaders print their messages on standard output: send those to
    // standard error, so that standard output holds nothing but the picture.
    fflush(stdout);
    int savedOut = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    load(fileName, &info, nullptr);
    fflush(stdout);
    if (savedOut >= 0) {
        dup2(savedOut, STDOUT_FILENO);
        close(savedOut);
    }
    if (!info.pixels) {
        return Fail(fileName, format == SniffGif ? "the GIF picture could not be decoded"
                                                 : "the picture could not be decoded");
    }
    Describe(info);
    return WritePam(info.pixels.get(), info.width, info.height, info.pixelKind, info.mapRed,
                    info.mapGreen, info.mapBlue);
}
