// tessaly-topnm FILE: decodes a picture with the viewer's own loaders and
// writes it to standard output as a PAM (P7) RGB image. The descriptions
// and the comment a loader sets go to standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "loaders/picinfo.h"
#include "viewer/loader_table.h"
#include "viewer/sniff.h"

namespace {

int Fail(const char *fileName, const char *reason) {
    fprintf(stderr, "tessaly-topnm: %s: %s\n", fileName, reason);
    return 1;
}

// The GIF reader hands out 6-bit values; the file's own table has 8 bits.
bool ReadGifColourTable(const char *fileName, uint8_t table[768]) {
    FILE *file = fopen(fileName, "rb");
    if (!file) return false;
    bool ok = fseek(file, 13, SEEK_SET) == 0 && fread(table, 1, 768, file) == 768;
    fclose(file);
    return ok;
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
    if (info.comment) fprintf(stderr, "%s\n", info.comment);
}

int ConvertGif(const char *fileName) {
    int32_t width = 0, height = 0;
    int probe = GifProbe(fileName, &width, &height);
    if (probe == -2) return Fail(fileName, strerror(ENOENT));
    if (probe != 0) return Fail(fileName, "not a GIF87a file");
    uint8_t palette[768];
    uint8_t *pixels = GifLoad(fileName, palette, &width, &height);
    if (!pixels) return Fail(fileName, "the GIF picture could not be decoded");
    uint8_t table[768];
    if (!ReadGifColourTable(fileName, table)) {
        free(pixels);
        return Fail(fileName, "the GIF colour table could not be read");
    }
    uint8_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = table[i * 3];
        green[i] = table[i * 3 + 1];
        blue[i] = table[i * 3 + 2];
    }
    int status = WritePam(pixels, width, height, Pixels8, red, green, blue);
    free(pixels);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tessaly-topnm FILE\n");
        return 2;
    }
    const char *fileName = argv[1];
    const int32_t format = SniffFormat(fileName);
    if (format == SniffNoFile) return Fail(fileName, strerror(errno ? errno : ENOENT));
    if (format == SniffUnknown) return Fail(fileName, "not a picture format Tessaly reads");
    if (format == SniffFli) return Fail(fileName, "an FLI animation, not a still picture");
    if (format == SniffGif) return ConvertGif(fileName);

    RecordLoader load = format == SniffJpeg ? JpegLoad : RecordLoaderFor(format);
    if (!load) return Fail(fileName, "no loader for this format in this build");
    static PicInfo info; // large; starts out all zero as the loaders expect
    // Some loaders print their messages on standard output: send those to
    // standard error, so that standard output holds nothing but the picture.
    fflush(stdout);
    int savedOut = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    load(fileName, &info);
    fflush(stdout);
    if (savedOut >= 0) {
        dup2(savedOut, STDOUT_FILENO);
        close(savedOut);
    }
    if (!info.pixels) return Fail(fileName, "the picture could not be decoded");
    Describe(info);
    int status = WritePam(info.pixels, info.width, info.height, info.pixelKind, info.mapRed,
                          info.mapGreen, info.mapBlue);
    free(info.pixels);
    free(info.comment);
    return status;
}
