// Naming a file's format from its first bytes, the one look at a file that
// the programs take before loading it, and the table of loaders.
#include "loaders/sniff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "loaders/bmp.h"
#include "loaders/formats.h"
#include "loaders/gif.h"
#include "loaders/iris.h"
#include "loaders/jpeg.h"
#include "loaders/pbm.h"
#include "loaders/pcx.h"
#include "loaders/rle.h"
#include "loaders/targa.h"
#include "tests/support/gif_writer.h"
#include "tests/support/test_files.h"

namespace {

TEST(Sniff, FirstMatchingSignatureNamesTheFormat) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t expected;
    } cases[] = {
        {BytesOf("GIF87a.."), SniffGif},
        {BytesOf("GIF89a.."), SniffGif},
        {BytesOf("BM......"), SniffBmp},
        {{0x0A, 'B', 'M', 0, 0, 0, 'J', 'F'}, SniffPcx},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}, SniffJpeg},
        // Every JPEG, whatever its first segment; letters alone are not one.
        {{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f'}, SniffJpeg},
        {{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0, 0}, SniffJpeg},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0x11, 0xAF, 'E', 'x'}, SniffJpeg}, // not the FLI magic
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 'J', 'F'}, SniffUnknown},
        {{0x52, 0xCC, 1, 2, 3, 4, 5, 6}, SniffRle},
        {{0x01, 0xDA, 1, 1, 0, 2, 0, 0}, SniffIris},
        {BytesOf("P4\n1 1\n"), SniffPbm},
        {BytesOf("P1 1 1 0"), SniffPbm},
        {BytesOf("P7\nWIDTH"), SniffUnknown},
        {BytesOf("P0\n1 1\n"), SniffUnknown},
        {{0x10, 0, 0, 0, 0x11, 0xAF, 1, 0}, SniffFli},
        {{0x10, 0, 0, 0, 0x12, 0xAF, 1, 0}, SniffUnknown},
        // The FLI magic wins over a length whose low bytes look like another
        // signature.
        {{0x0A, 0x12, 0, 0, 0x11, 0xAF, 1, 0}, SniffFli},
        {{'B', 'M', 0, 0, 0x11, 0xAF, 1, 0}, SniffFli},
        {{'G', 'I', 'F', 0, 0x11, 0xAF, 1, 0}, SniffFli},
        {{0x52, 0xCC, 0, 0, 0x11, 0xAF, 1, 0}, SniffFli},
        {{0x00, 0x01, 0x01, 0x00, 0, 0, 0, 0}, SniffTarga},
        {{0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0}, SniffTarga},
        // True colour: any identification length, colour map or not,
        // uncompressed or run-length; the colour-map fields are not looked at.
        {{0x00, 0x00, 0x0A, 0x00, 0, 0, 0, 0}, SniffTarga},
        {{0x1A, 0x00, 0x02, 0x00, 0, 0, 0, 0}, SniffTarga},
        {{0x00, 0x01, 0x0A, 0x00, 0x00, 0x10, 0x00, 0x18}, SniffTarga},
        // Greyscale and colour-mapped too, so that the loader names them when
        // it refuses them; colour-mapped pixels only with their map.
        {{0x00, 0x00, 0x03, 0x00, 0, 0, 0, 0}, SniffTarga},
        {{0x00, 0x01, 0x0B, 0x00, 0, 0, 0, 0}, SniffTarga},
        {{0x1E, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08}, SniffTarga},
        {{0x00, 0x01, 0x09, 0x00, 0x00, 0x00, 0x01, 0x18}, SniffTarga},
        {{0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x10, 0x10}, SniffUnknown}, // an icon
        {{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00}, SniffUnknown}, // an MPEG stream
        {{0x00, 0x00, 0x09, 0x00, 0, 0, 0, 0}, SniffUnknown},
        {{0x00, 0x02, 0x02, 0x00, 0, 0, 0, 0}, SniffUnknown}, // no such map type
        {{0x00, 0x00, 0x20, 0x00, 0, 0, 0, 0}, SniffUnknown}, // Huffman-coded
        // Short files: bytes past the end fail every test that needs them.
        {{0x0A}, SniffPcx},
        {BytesOf("GI"), SniffUnknown},
        {{0, 0, 0, 0, 0x11}, SniffUnknown},
        {{}, SniffUnknown},
    };
    for (const Case &c : cases) {
        std::string path = TempFileOf(c.bytes);
        EXPECT_EQ(SniffFormat(path.c_str()), c.expected) << path;
    }
    EXPECT_EQ(SniffFormat("/nonexistent/picture.gif"), SniffNoFile);
}

// One opening of the file gives the format and, for a GIF file, what the
// GIF probe gives on the same file; the status says why a file cannot be
// loaded as far as this look can tell.
TEST(Probe, GivesFormatGifSizeAndCause) {
    std::string gif87 = WritePatternGif(123, 45);
    std::vector<uint8_t> bytes = ReadFileBytes(gif87);
    bytes[4] = '9';
    std::string gif89 = TempFileOf(bytes);
    std::string directory = TempPath("directory");
    std::filesystem::create_directory(directory);
    struct Case {
        std::string path;
        int32_t format;
        int32_t gifResult;
        LoadError cause;
        const char *detail;
    } cases[] = {
        {gif87, SniffGif, 0, LoadError::None, ""},
        {gif89, SniffGif, -1, LoadError::KindNotRead, "GIF89a"},
        {TempFileOf(BytesOf("GIF8")), SniffGif, -1, LoadError::NotAPicture, ""},
        {TempFileOf(BytesOf("BM......")), SniffBmp, 0, LoadError::None, ""},
        {TempFileOf(BytesOf("hello, world")), SniffUnknown, 0, LoadError::NotAPicture, ""},
        {TempPath("absent.gif"), SniffNoFile, 0, LoadError::NoSuchFile, ""},
        {directory, SniffUnknown, 0, LoadError::IsDirectory, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        PictureProbe probe = ProbePicture(c.path.c_str());
        EXPECT_EQ(probe.format, c.format);
        EXPECT_EQ(probe.sizeResult, c.gifResult);
        EXPECT_EQ(probe.status.error, c.cause);
        EXPECT_STREQ(probe.status.detail, c.detail);
        EXPECT_EQ(SniffFormat(c.path.c_str()), c.format);
        if (c.format != SniffGif) continue;
        int32_t width = -1, height = -1;
        EXPECT_EQ(ProbeGIF(c.path.c_str(), &width, &height), c.gifResult);
        EXPECT_EQ(probe.width, width);
        EXPECT_EQ(probe.height, height);
    }
    PictureProbe probe = ProbePicture(gif89.c_str());
    EXPECT_EQ(probe.width, 123) << "the size is read from a GIF89a file too";
    EXPECT_EQ(probe.height, 45);
}

TEST(LoaderTable, EveryStillFormatHasItsLoader) {
    struct Case {
        int32_t format;
        RecordLoader loader;
    } cases[] = {
        {SniffBmp, LoadBMP},     {SniffGif, LoadGIFPicture}, {SniffPcx, LoadPCX},
        {SniffJpeg, LoadJPEG},   {SniffRle, LoadRLE},        {SniffIris, LoadIRIS},
        {SniffPbm, LoadPBM},     {SniffTarga, LoadTarga},    {SniffFli, nullptr},
        {SniffUnknown, nullptr}, {SniffNoFile, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecordLoaderFor(c.format), c.loader) << c.format;
}

// The format table: one row per code, a loader for every still format,
// and each row's record code is what its loader records for a real file of
// the format (one sample of each in samples/).
TEST(FormatTable, RowsAgreeWithTheirLoadersOnTheSamples) {
    std::set<const PictureFormat *> rows;
    for (const PictureFormat &row : PictureFormats()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatOfCode(row.sniffCode), &row) << "one row per code";
        EXPECT_EQ(row.load == nullptr, row.animation);
        EXPECT_EQ(row.probeSize == nullptr, row.probeRefusal == nullptr);
        rows.insert(&row);
    }
    EXPECT_EQ(FormatOfCode(SniffUnknown), nullptr);
    EXPECT_EQ(FormatOfCode(SniffNoFile), nullptr);

    std::set<const PictureFormat *> seen;
    for (const auto &entry : std::filesystem::directory_iterator(TESSALY_SOURCE_DIR "/samples")) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const PictureFormat *row = FormatOfCode(SniffFormat(path.c_str()));
        ASSERT_NE(row, nullptr);
        seen.insert(row);
        if (!row->load) continue;
        PicInfo info;
        LoadStatus status;
        status.messages = nullptr;
        ASSERT_EQ(row->load(path.c_str(), &info, &status), 1);
        EXPECT_EQ(info.fileFormat, row->fileFormat);
    }
    EXPECT_EQ(seen, rows) << "a sample of every format";
}

} // namespace
