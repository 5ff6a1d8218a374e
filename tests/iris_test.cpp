/*
 * Tests the loader for IRIS pictures from a file on disk to the pixels and texts it delivers. The
 * helpers build files byte by byte, a temporary path carries them to LoadIRIS, and LoadedPicture
 * holds the result, the picture and the load status that the tests look at. IRIS files store whole
 * channels, bottom row first, while the delivered pixels are interleaved with the top row first,
 * so expected values written out by hand are in that turned order. Other tests compare against
 * netpbm and ImageMagick or run over a corpus, and depend on those being present. One test calls
 * ReadIRISImage directly, to see the four-byte work buffer before it is turned into the picture.
 */
#include "loaders/iris.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/pattern_fixtures.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

// The 512-byte header: magic, storage and bytes per channel, dimension, the
// three sizes, zeros to the end.
std::vector<uint8_t> IrisHeader(int storage, int bytesPerChannel, int xsize, int ysize, int zsize,
                                int magic = 474) {
    std::vector<uint8_t> b;
    // The default 474 is 0x01DA, stored as 01 DA. The fields that follow give the offsets the
    // tests patch and read: storage at 2, bytes per channel at 3, xsize at 6, ysize at 8 and zsize
    // at 10.
    PutBE16(b, magic);
    b.push_back(static_cast<uint8_t>(storage));
    b.push_back(static_cast<uint8_t>(bytesPerChannel));
    PutBE16(b, 3);
    PutBE16(b, xsize);
    PutBE16(b, ysize);
    PutBE16(b, zsize);
    b.resize(512, 0);
    return b;
}

// A verbatim file: data holds all rows of channel 0 (bottom row first), then
// those of channel 1, and so on.
std::vector<uint8_t> VerbatimIris(int xsize, int ysize, int zsize, std::vector<uint8_t> data) {
    std::vector<uint8_t> b = IrisHeader(0, 1, xsize, ysize, zsize);
    // The data's length is not held against the sizes in the header, so a caller can describe a
    // picture larger than the bytes that follow it.
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// An encoded row of literal packets and its end mark.
std::vector<uint8_t> Encode(const std::vector<uint8_t> &pixels) {
    std::vector<uint8_t> row;
    // A packet's count has only the low seven bits, so longer rows are split: 200 pixels become
    // packets of 127 and 73.
    for (size_t at = 0; at < pixels.size(); at += 127) {
        size_t n = std::min<size_t>(127, pixels.size() - at);
        // The high bit marks a literal packet; with it clear, the count repeats the one byte that
        // follows. {1, 2, 3} is stored as 83 01 02 03 00.
        row.push_back(static_cast<uint8_t>(0x80 | n));
        row.insert(row.end(), pixels.begin() + at, pixels.begin() + at + n);
    }
    row.push_back(0);
    return row;
}

// A run-length encoded file; rows[z][y] is the encoded row y of channel z.
// Rows are stored top row first when reversed, so that the start offsets
// descend; otherwise bottom row first, all channels of a row together.
std::vector<uint8_t> RleIris(int xsize, const std::vector<std::vector<std::vector<uint8_t>>> &rows,
                             bool reversed = false) {
    // There must be at least one channel, and each channel needs as many rows as the first, since
    // ysize is taken from rows[0] and used to index them all.
    int zsize = static_cast<int>(rows.size());
    int ysize = static_cast<int>(rows[0].size());
    std::vector<uint8_t> b = IrisHeader(1, 1, xsize, ysize, zsize);
    std::vector<uint32_t> starts(ysize * zsize), lengths(ysize * zsize);
    std::vector<uint8_t> data;
    // Encoded rows start after the header and two tables of four-byte entries, one entry per row
    // and channel. Three channels of two rows put the first row at 512 + 48 = 560.
    uint32_t offset = 512 + 8 * ysize * zsize;
    for (int i = 0; i < ysize; ++i) {
        int y = reversed ? ysize - 1 - i : i;
        for (int z = 0; z < zsize; ++z) {
            // The tables are ordered by channel and then by row, unlike the data, which goes row
            // by row. With five-byte rows, two rows and three channels, the starts read 560, 575,
            // 565, 580, 570, 585; reversed, the first two entries are 575 and 560.
            starts[y + z * ysize] = offset + static_cast<uint32_t>(data.size());
            // The length counts packet bytes and the end mark too, not pixels: two literal pixels
            // take four bytes.
            lengths[y + z * ysize] = static_cast<uint32_t>(rows[z][y].size());
            data.insert(data.end(), rows[z][y].begin(), rows[z][y].end());
        }
    }
    for (uint32_t s : starts)
        PutBE32(b, s);
    for (uint32_t l : lengths)
        PutBE32(b, l);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Each encoder's file is checked twice, against the pattern that went in and against what sgitopnm
// makes of it, so that an encoder's mistake and a loader's mistake can be told apart.
TEST(LoadIRIS, MatchesIndependentEncodersAndDecoders) {
    REQUIRE_OR_SKIP(HaveTool("pnmtosgi") && HaveTool("sgitopnm") && HaveTool("convert"),
                    "netpbm or ImageMagick not installed");
    RgbImage pattern = PatternImage(13, 7);
    // Half transparency makes ImageMagick write a fourth channel. The expected picture stays the
    // plain pattern, because the loader drops alpha without blending it in.
    const char *alpha = "-alpha set -channel A -evaluate set 50% +channel";
    struct Case {
        std::string command;
        bool grey;
        int channels;
    } cases[] = {
        {"pnmtosgi -verbatim {in} > {out}", false, 3},
        {"pnmtosgi -rle {in} > {out}", false, 3},
        {"pnmtosgi -verbatim {in} > {out}", true, 1},
        {"pnmtosgi -rle {in} > {out}", true, 1},
        {"convert {in} SGI:{out}", false, 3},
        {"convert {in} -compress none SGI:{out}", false, 3},
        {std::string("convert {in} ") + alpha + " SGI:{out}", false, 4},
        {std::string("convert {in} ") + alpha + " -compress none SGI:{out}", false, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << (c.grey ? " (grey)" : ""));
        std::string source = TempPath(c.grey ? "pattern.pgm" : "pattern.ppm");
        ASSERT_TRUE(WritePnm(source, pattern, c.grey));
        std::string target = TempPath("encoded.sgi");
        if (!RunConverter(c.command, source, target)) {
            ADD_FAILURE() << "the encoder failed";
            // One encoder's failure is reported, and the remaining commands are still tried.
            continue;
        }
        std::vector<uint8_t> file = ReadFileBytes(target);
        ASSERT_GE(file.size(), 512u);
        // Byte 11 is the low byte of zsize. This makes sure the encoder wrote the channel count
        // the case is meant to cover.
        ASSERT_EQ(file[11], c.channels);
        // Whether the file is run-length encoded is read from the file itself, as the plain
        // convert commands do not name a compression; the long text below depends on it.
        bool rle = file[2] == 1;

        LoadedPicture loaded(LoadIRIS, target);
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.info.width, 13);
        EXPECT_EQ(loaded.info.height, 7);
        EXPECT_EQ(loaded.info.pixelKind, c.grey ? Pixels8 : Pixels24);
        EXPECT_EQ(loaded.info.colourKind, c.grey ? ColourGrey : ColourFull);
        EXPECT_EQ(loaded.info.fileFormat, FileFormatIris);
        EXPECT_EQ(loaded.info.comment, nullptr);
        const RgbImage expected = c.grey ? GreyVersion(pattern) : pattern;
        EXPECT_EQ(FirstDifference(loaded.Rgb(), expected.rgb), -1);
        RgbImage reference;
        ASSERT_EQ(DecodeWithTool("sgitopnm {}", target, &reference), 0);
        EXPECT_EQ(FirstDifference(loaded.Rgb(), reference.rgb), -1);

        std::string kind = c.grey ? "Greyscale" : "RGB";
        EXPECT_EQ(std::string(loaded.info.infoShort), "13x7 IRIS " + kind + ".");
        EXPECT_EQ(std::string(loaded.info.infoLong), "IRIS " + kind + " format" +
                                                         (rle ? ", RLE compressed." : ".") + "  (" +
                                                         std::to_string(file.size()) + " bytes)");
    }
}

TEST(LoadIRIS, DecodesSmallFiles) {
    std::vector<uint8_t> storage2 = VerbatimIris(2, 2, 1, {10, 20, 30, 40});
    storage2[2] = 2;
    std::vector<uint8_t> ascending = RleIris(3, {{Encode({1, 2, 3}), Encode({4, 5, 6})},
                                                 {Encode({11, 12, 13}), Encode({14, 15, 16})},
                                                 {Encode({21, 22, 23}), Encode({24, 25, 26})}});
    std::vector<uint8_t> descending = RleIris(3,
                                              {{Encode({1, 2, 3}), Encode({4, 5, 6})},
                                               {Encode({11, 12, 13}), Encode({14, 15, 16})},
                                               {Encode({21, 22, 23}), Encode({24, 25, 26})}},
                                              true);
    // The top row is the file's second row: its first pixel takes 4, 14 and 24 from the three
    // channels. Both storage orders must give this same picture, so rows have to be found through
    // the start table.
    const std::vector<uint8_t> rgb2x3 = {4, 14, 24, 5, 15, 25, 6, 16, 26,
                                         1, 11, 21, 2, 12, 22, 3, 13, 23};
    // In the packet case, 83 copies 0A 0B 0C, 02 repeats 0D twice and 00 ends the row, which fills
    // the five pixels exactly.
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> expected; // top row first
    } cases[] = {
        {"one channel: bottom row first",
         VerbatimIris(2, 2, 1, {10, 20, 30, 40}),
         {30, 40, 10, 20}},
        {"storage 2 is verbatim", storage2, {30, 40, 10, 20}},
        {"two channels: grey from channel 0", VerbatimIris(2, 1, 2, {10, 20, 99, 98}), {10, 20}},
        {"a run and a literal packet",
         RleIris(5, {{{0x83, 0x0A, 0x0B, 0x0C, 0x02, 0x0D, 0x00}}}),
         {0x0A, 0x0B, 0x0C, 0x0D, 0x0D}},
        {"ascending start offsets", ascending, rgb2x3},
        {"descending start offsets", descending, rgb2x3},
        {"four channels: alpha dropped", VerbatimIris(1, 1, 4, {1, 2, 3, 4}), {1, 2, 3}},
        {"six channels: those past the fourth skipped",
         VerbatimIris(1, 1, 6, {1, 2, 3, 4, 5, 6}),
         {1, 2, 3}},
        {"six encoded channels",
         RleIris(1, {{Encode({1})},
                     {Encode({2})},
                     {Encode({3})},
                     {Encode({4})},
                     {Encode({5})},
                     {Encode({6})}}),
         {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadedPicture loaded(LoadIRIS, TempFileOf(c.file, "fixture.sgi"));
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.Pixels(), c.expected);
    }

    // The greyscale picture's maps are the ramp, and the text its size.
    LoadedPicture grey(LoadIRIS,
                       TempFileOf(VerbatimIris(2, 2, 1, {10, 20, 30, 40}), "fixture.sgi"));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(grey.info.mapRed[i], i);
        ASSERT_EQ(grey.info.mapGreen[i], i);
        ASSERT_EQ(grey.info.mapBlue[i], i);
    }
    // 512 header bytes and four pixels make the 516.
    EXPECT_STREQ(grey.info.infoLong, "IRIS Greyscale format.  (516 bytes)");
    EXPECT_STREQ(grey.info.infoShort, "2x2 IRIS Greyscale.");
}

// Refusals show nothing: the loader's error routine is silent.
TEST(LoadIRIS, RefusesWithoutAWord) {
    // The bytes 01 DA become DA 01, the magic number in the other byte order, which must not be
    // taken for IRIS.
    std::vector<uint8_t> swappedMagic = VerbatimIris(1, 1, 1, {5});
    std::swap(swappedMagic[0], swappedMagic[1]);
    constexpr LoadError Damaged = LoadError::Damaged;
    constexpr LoadError TooLarge = LoadError::TooLarge;
    // The huge sizes come to 65535 x 65535 x 4 bytes, about 16383.5 MB and said as 16384. That
    // product does not fit in 32 bits. The cause is TooLarge although the file is also far too
    // short, so the size in the header decides first.
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        LoadError cause;
        const char *detail;
    } cases[] = {
        {"magic 0xDA01", swappedMagic, LoadError::NotAPicture, "bad magic number"},
        {"magic alone", {0x01, 0xDA}, Damaged, "file ends in the header"},
        {"run-length encoded, two bytes per channel",
         [] {
             std::vector<uint8_t> f = RleIris(1, {{Encode({5})}});
             // Two bytes per channel is a kind the loader knows but does not read, hence
             // KindNotRead; three, in the next case, counts as damage.
             f[3] = 2;
             return f;
         }(),
         LoadError::KindNotRead, "16-bit IRIS"},
        {"three bytes per channel",
         [] {
             std::vector<uint8_t> f = VerbatimIris(1, 1, 1, {5, 5, 5});
             f[3] = 3;
             return f;
         }(),
         Damaged, "image must have 1 byte per pix chan"},
        {"xsize 0", VerbatimIris(0, 1, 1, {5}), Damaged, "bad image size"},
        {"ysize 0", VerbatimIris(1, 0, 1, {5}), Damaged, "bad image size"},
        // Four bytes a pixel: the work buffer's.
        {"65535 x 65535 verbatim header on a tiny file", VerbatimIris(65535, 65535, 3, {5}),
         TooLarge, "65535x65535 pixels need 16384 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"65535 x 65535 encoded header on a tiny file", IrisHeader(1, 1, 65535, 65535, 3), TooLarge,
         "65535x65535 pixels need 16384 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempFileOf(c.file, "fixture.sgi");
        // The capture has to begin before LoadedPicture is made, because making it runs the
        // loader.
        testing::internal::CaptureStdout();
        LoadedPicture loaded(LoadIRIS, path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.info.pixels, nullptr);
        EXPECT_EQ(loaded.status.error, c.cause);
        EXPECT_STREQ(loaded.status.detail, c.detail);
    }
    testing::internal::CaptureStdout();
    LoadedPicture missing(LoadIRIS, TempPath("absent.sgi"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.info.pixels, nullptr);
}

// Damaged files are still delivered; nothing is read or written outside the
// file's tables, the row buffer or the picture, and missing data is black.
TEST(LoadIRIS, CutsWhatDoesNotFit) {
    // Row 0 is the bottom row, so damage to it shows in the second half of the expected pixels,
    // while row 1 must still come out whole.
    std::vector<uint8_t> pastEnd = RleIris(2, {{Encode({1, 2}), Encode({3, 4})}});
    pastEnd[512 + 3] = 0xF0; // row 0 starts far past the end of the file
    // Together the two bytes turn row 0's start from 0x00000210 into 0x007F02F0, over eight
    // million, in a file of 536 bytes.
    pastEnd[512 + 1] = 0x7F;
    std::vector<uint8_t> tablesCut = RleIris(2, {{Encode({1, 2}), Encode({3, 4})}});
    // This leaves one whole start entry, half of the second and no length table.
    tablesCut.resize(512 + 6);
    std::vector<uint8_t> longRow = RleIris(2, {{Encode({1, 2}), Encode({3, 4})}});
    // The length table follows two four-byte starts, so this makes row 0's length 0x4004 instead
    // of 4. The row still decodes as 1, 2 because its end mark comes before row 1's bytes.
    longRow[512 + 8 + 2] = 0x40; // row 0 claims 16 KiB, beyond its 14-byte buffer
    // The packet promises five literals and only two follow; the other three pixels stay black.
    std::vector<uint8_t> unterminated = RleIris(5, {{{0x85, 1, 2}}});
    // Twelve bytes are needed and five are there: channel 0 is complete, channel 1 has only its
    // first value and channel 2 has nothing. Hence the bottom left pixel is 1, 5, 0.
    std::vector<uint8_t> verbatimCut = VerbatimIris(2, 2, 3, {1, 2, 3, 4, 5});

    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> expected; // top row first
    } cases[] = {
        {"start offset past the end of the file", pastEnd, {3, 4, 0, 0}},
        {"file ends inside the start table", tablesCut, {0, 0, 0, 0}},
        {"row longer than the row buffer", longRow, {3, 4, 1, 2}},
        {"row that expands past xsize",
         RleIris(3, {{{0x7F, 9, 0}, {0x81, 5, 0}}}),
         {5, 0, 0, 9, 9, 9}},
        {"literal that expands past xsize",
         RleIris(2, {{{0x84, 1, 2, 3, 4, 0}, {0x81, 5, 0}}}),
         {5, 0, 1, 2}},
        {"literal longer than its row, without an end mark", unterminated, {1, 2, 0, 0, 0}},
        {"no channels", VerbatimIris(2, 1, 0, {}), {0, 0}},
        {"verbatim file cut short", verbatimCut, {3, 0, 0, 4, 0, 0, 1, 5, 0, 2, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadedPicture loaded(LoadIRIS, TempFileOf(c.file, "fixture.sgi"));
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.Pixels(), c.expected);
    }
}

// Calls the reading step alone, with a header filled in by hand, to fix the byte order within the
// work buffer that LoadIRIS otherwise hides.
TEST(ReadIRISImage, GathersChannelsIntoFourBytePixels) {
    std::string path = TempFileOf(
        VerbatimIris(2, 2, 4, {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34}),
        "fixture.sgi");
    FILE *stream = fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    IRISLoad load;
    load.stream = stream;
    // In file order: magic, storage, bytes per channel, dimension, xsize, ysize, zsize. The stream
    // still stands at byte 0, so ReadIRISImage has to find the pixels past the 512-byte header
    // itself.
    load.header = {474, 0, 1, 3, 2, 2, 4};
    PictureBuffer work = ReadIRISImage(&load);
    ASSERT_NE(work, nullptr);
    // Rows in file order (bottom first); channel z in byte 3 - z.
    std::vector<uint8_t> expected = {31, 21, 11, 1, 32, 22, 12, 2, 33, 23, 13, 3, 34, 24, 14, 4};
    // Two by two pixels of four bytes are 16. Alpha, channel 3, is kept here and comes first in
    // each pixel.
    EXPECT_EQ(std::vector<uint8_t>(work.get(), work.get() + 16), expected);
    EXPECT_EQ(load.rowHasData, (std::vector<uint8_t>{1, 1}));
    EXPECT_STREQ(load.reason, "");

    // Only the header in memory changes; the file's own byte still says 1, so the refusal must
    // come from this field.
    load.header.bytesPerChannel = 2;
    EXPECT_EQ(ReadIRISImage(&load), nullptr);
    EXPECT_STREQ(load.reason, "image must have 1 byte per pix chan");
    EXPECT_EQ(load.cause, LoadError::KindNotRead);
    fclose(stream);
}

// Checks real files against two decoders that share no code with the loader. Rgb() is compared
// rather than Pixels(), so that a grey picture of one byte a pixel can be held against three-byte
// RGB.
TEST(LoadIRIS, CorpusFilesMatchNetpbmAndImageMagick) {
    REQUIRE_OR_SKIP(!CorpusPath("").empty(), "corpus absent");
    REQUIRE_OR_SKIP(HaveTool("sgitopnm") && HaveTool("convert"), "netpbm or convert absent");
    int compared = 0;
    for (const char *name : {"sgi/hopper.rgb", "sgi/hopper.sgi", "sgi/hopper.bw",
                             "sgi/transparent.sgi", "sgi/tv.rgb"}) {
        std::string path = CorpusPath(name);
        // A corpus may lack some of these files, so absent ones are passed over; the count after
        // the loop keeps the test from passing with none compared.
        if (path.empty()) continue;
        SCOPED_TRACE(name);
        LoadedPicture loaded(LoadIRIS, path);
        ASSERT_EQ(loaded.result, 1);
        for (const char *decoder : {"sgitopnm {}", "convert {}[0] -depth 8 ppm:-"}) {
            RgbImage expected;
            ASSERT_EQ(DecodeWithTool(decoder, path, &expected), 0) << decoder;
            EXPECT_EQ(loaded.info.width, expected.width);
            EXPECT_EQ(loaded.info.height, expected.height);
            EXPECT_EQ(FirstDifference(loaded.Rgb(), expected.rgb), -1);
        }
        ++compared;
    }
    EXPECT_GT(compared, 0) << "compared no file";

    // The same picture stored verbatim and run-length encoded.
    std::string verbatim = CorpusPath("sgi/hopper.rgb"), encoded = CorpusPath("sgi/hopper.sgi");
    if (verbatim.empty() || encoded.empty()) return;
    LoadedPicture a(LoadIRIS, verbatim), b(LoadIRIS, encoded);
    EXPECT_EQ(FirstDifference(a.Pixels(), b.Pixels()), -1);
    EXPECT_STREQ(b.info.infoLong, "IRIS RGB format, RLE compressed.  (52077 bytes)");
}

// Every corpus file loads without a fault; those delivered are exactly the
// IRIS files of one byte per channel and a non-empty size.
TEST(LoadIRIS, SurvivesEveryCorpusFile) {
    REQUIRE_OR_SKIP(!CorpusPath("").empty(), "corpus absent");
    int seen = 0;
    // The tga directories bring in files of another format, so that refusals are exercised as well
    // as loads.
    for (const char *directory : {"sgi", "tga", "_external/tga_test_files"}) {
        for (const std::string &path : CorpusFiles(directory)) {
            SCOPED_TRACE(path);
            std::vector<uint8_t> b = ReadFileBytes(path);
            // The expectation is worked out from the raw bytes, apart from the loader. Twelve
            // bytes reach the end of zsize, and b[6] to b[9] are xsize and ysize. Storage and
            // channel count are left out, since neither an unusual storage value nor zero channels
            // stops a load.
            bool readable = b.size() >= 12 && b[0] == 0x01 && b[1] == 0xDA && b[3] == 1 &&
                            (b[6] | b[7]) != 0 && (b[8] | b[9]) != 0;
            LoadedPicture loaded(LoadIRIS, path);
            EXPECT_EQ(loaded.result, readable ? 1 : 0);
            // The result, the pixels and the status must agree: a picture comes with no error, and
            // a refusal with a cause and no pixels.
            EXPECT_EQ(loaded.info.pixels != nullptr, loaded.result == 1);
            EXPECT_EQ(loaded.status.error == LoadError::None, loaded.result == 1);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0) << "compared no file";
}

} // namespace
