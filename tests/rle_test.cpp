/*
 * Loads Utah RLE files through LoadRLE and compares the pixels, picture record, status and printed
 * text with expected values. Hand-built inputs are described as RleFile fields plus opcode bytes
 * from small builders glued by Join, and Bytes() turns them into a file image that is written to a
 * temporary path. Other inputs come from pnmtorle, whose files are also decoded by outside tools
 * for comparison, or from a corpus of other formats. Tests that need those tools or the corpus
 * skip without them. Standard output is captured around a load and read back before the next
 * capture starts, because GoogleTest permits one capture at a time.
 */
#include "loaders/rle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "loaders/message_buffer.h"
#include "tests/support/pattern_fixtures.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

// Bits of the header's flags byte. Tests set the first three through RleFile::flags. Comment is
// added by Bytes() when there is comment text; setting it by hand with an empty comment would
// announce a block that is never written.
constexpr int ClearFirst = 0x01;
constexpr int NoBackground = 0x02;
constexpr int Alpha = 0x04;
constexpr int Comment = 0x08;

// A Utah RLE file built field by field.
struct RleFile {
    // The defaults describe a 1x1 picture with one 8-bit channel and no maps, so a test sets only
    // the fields it is about. The values are written as they stand, without checks, which lets the
    // refusal cases build contradictory headers.
    int width = 1;
    int height = 1;
    int flags = 0;
    int channels = 1;
    int bits = 8;
    int mapChannels = 0;
    int mapLength = 0;
    std::vector<uint8_t> background;         // one byte per channel unless NoBackground
    std::vector<std::vector<uint16_t>> maps; // missing entries are written as 0
    std::vector<uint8_t> comment;            // written, with the flag, when not empty
    std::vector<uint8_t> ops;

    // Serialises the fields in file order: a fixed header of 15 bytes, background, maps, comment
    // block, opcodes. The order matters because nothing in the file marks where a block starts; a
    // reader finds each one from the counts and flags before it.
    std::vector<uint8_t> Bytes() const {
        // The two magic bytes. The wrong-magic fixtures hold the same pair swapped.
        std::vector<uint8_t> b = {0x52, 0xCC};
        PutLE16(b, 0);
        PutLE16(b, 0);
        PutLE16(b, width);
        PutLE16(b, height);
        b.push_back(static_cast<uint8_t>(flags | (comment.empty() ? 0 : Comment)));
        b.insert(b.end(),
                 {uint8_t(channels), uint8_t(bits), uint8_t(mapChannels), uint8_t(mapLength)});
        // Without a background a single filler byte takes its place, whatever the number of
        // channels.
        if (flags & NoBackground) {
            b.push_back(0);
        } else {
            std::vector<uint8_t> bg = background;
            // Fits the background to the channel count: missing bytes become 0 and surplus ones
            // are dropped, so changing channels alone still gives a consistent file.
            bg.resize(channels, 0);
            b.insert(b.end(), bg.begin(), bg.end());
        }
        // An even channel count adds one byte. The fixed part is 15 bytes, so three background
        // bytes end the header at 18 and two need this pad to reach 18. The test is on channels
        // alone, so with NoBackground and four channels both the filler and this byte are written,
        // 17 in all.
        if (channels % 2 == 0) b.push_back(0);
        // Maps are stored one whole channel after another, each with 2^mapLength entries of 16
        // bits. With mapLength 4 that is 16 entries, or 32 bytes, per channel; with no map
        // channels nothing is written, whatever mapLength says.
        for (int c = 0; c < mapChannels; ++c)
            for (int e = 0; e < (1 << mapLength); ++e)
                PutLE16(b, c < int(maps.size()) && e < int(maps[c].size()) ? maps[c][e] : 0);
        if (!comment.empty()) {
            // The length counts the text alone, not the pad that follows an odd one. Five bytes of
            // text are stored as length 5 and take six bytes, so a reader that skipped only five
            // would start decoding opcodes one byte early.
            PutLE16(b, comment.size());
            b.insert(b.end(), comment.begin(), comment.end());
            if (comment.size() % 2) b.push_back(0);
        }
        // The opcodes go in untouched and no end opcode is added. Callers append End themselves,
        // which is how one case can leave it off.
        b.insert(b.end(), ops.begin(), ops.end());
        return b;
    }
};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Opcodes with a count operand, in the short form when it fits.
std::vector<uint8_t> WithCount(int op, int count) {
    // The long form sets bit 0x40 in the opcode, then has a zero byte and the count with its low
    // byte first. Skipping 299 lines gives 0x41, 0, 0x2B, 0x01. The count must lie between 0 and
    // 65535, as only its low 16 bits are kept.
    if (count < 256) return {uint8_t(op), uint8_t(count)};
    return {uint8_t(op | 0x40), 0, uint8_t(count & 0xFF), uint8_t(count >> 8)};
}
// The operand is the distance itself, unlike literals and runs, which store their length less one.
std::vector<uint8_t> SkipLines(int n) {
    return WithCount(1, n);
}
// Selects the channel that later data goes to. The number is one byte, and 255 stands for the
// alpha channel in the withAlpha fixture.
std::vector<uint8_t> Channel(int c) {
    return {2, uint8_t(c)};
}
std::vector<uint8_t> SkipPixels(int n) {
    return WithCount(3, n);
}
std::vector<uint8_t> Literal(std::vector<uint8_t> values) {
    // The operand is the number of values less one, so three values store 2. The list must not be
    // empty: its count of -1 would be written as 255.
    std::vector<uint8_t> op = WithCount(5, int(values.size()) - 1);
    op.insert(op.end(), values.begin(), values.end());
    if (values.size() % 2) op.push_back(0xEE); // pad byte
    return op;
}
std::vector<uint8_t> RunOf(int n, uint8_t value) {
    // Stores n - 1, so n must be at least 1. The value is followed by a filler byte at any run
    // length; being non-zero, it would show up in the expected bytes if it were taken for a pixel.
    std::vector<uint8_t> op = WithCount(6, n - 1);
    op.insert(op.end(), {value, 0xEE});
    return op;
}
// A single byte without an operand. Whatever follows it must not be decoded, which one case checks
// by placing a literal behind it.
const std::vector<uint8_t> End = {7};

// A map whose entry e is value(e) in the high byte and noise in the low one.
std::vector<uint16_t> Map(int entries, int (*value)(int)) {
    std::vector<uint16_t> map;
    // The mask keeps the low 8 bits of value(e), so 256 becomes 0. A value of 52 gives 0x345A: a
    // loader that took the low byte would return 0x5A for every entry instead of 52.
    for (int e = 0; e < entries; ++e)
        map.push_back(uint16_t((value(e) & 0xFF) << 8 | 0x5A));
    return map;
}

TEST(LoadRLE, MatchesIndependentEncoderAndDecoders) {
    // Both tools are needed, one to encode and one as a reference decoder. ImageMagick is optional
    // and is asked about inside the loop.
    REQUIRE_OR_SKIP(HaveTool("pnmtorle") && HaveTool("rletopnm"), "netpbm not installed");
    RgbImage pattern = PatternImage(11, 6);
    struct Case {
        const char *command;
        bool grey;
        int pixelKind;
        const char *kind;
        bool imageMagickReads; // it refuses files with an alpha channel
    } cases[] = {
        {"pnmtorle {in} > {out}", false, Pixels24, "TrueColor", true},
        {"pnmtorle -alpha {in} > {out}", false, Pixels24, "TrueColor", false},
        {"pnmtorle {in} > {out}", true, Pixels8, "PseudoColor", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << (c.grey ? " (grey)" : ""));
        std::string source = TempPath(c.grey ? "pattern.pgm" : "pattern.ppm");
        ASSERT_TRUE(WritePnm(source, pattern, c.grey));
        std::string target = TempPath("encoded.rle");
        ASSERT_TRUE(RunConverter(c.command, source, target));
        std::vector<uint8_t> file = ReadFileBytes(target);

        // The load happens while the LoadedPicture is constructed, so the capture has to start
        // before it. It is ended before the first ASSERT after the load, since an ASSERT returns
        // from the test and would leave the capture open for the next one.
        testing::internal::CaptureStdout();
        LoadedPicture loaded(LoadRLE, target);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.info.pixelKind, c.pixelKind);
        EXPECT_EQ(loaded.info.width, 11);
        EXPECT_EQ(loaded.info.height, 6);
        // Checking against the source pattern as well as the decoders catches an error that the
        // encoder and a decoder would otherwise share. A result of -1 means that no byte differs.
        const RgbImage expected = c.grey ? GreyVersion(pattern) : pattern;
        EXPECT_EQ(FirstDifference(loaded.Rgb(), expected.rgb), -1);
        RgbImage reference;
        ASSERT_EQ(DecodeWithTool("rletopnm {}", target, &reference), 0);
        EXPECT_EQ(FirstDifference(loaded.Rgb(), reference.rgb), -1);
        if (c.imageMagickReads && HaveOracle("convert")) {
            ASSERT_TRUE(DecodeWithImageMagick(target, &reference));
            EXPECT_EQ(FirstDifference(loaded.Rgb(), reference.rgb), -1);
        }

        EXPECT_EQ(loaded.info.fileFormat, FileFormatNone);
        // Holds for the grey file too. ColourGrey is expected only in AppliesColourMaps, for one
        // channel with one map channel.
        EXPECT_EQ(loaded.info.colourKind, ColourFull);
        EXPECT_STREQ(loaded.info.infoShort, "11x6 RLE.");
        EXPECT_EQ(std::string(loaded.info.infoLong),
                  std::string(c.kind) + " RLE.  (" + std::to_string(file.size()) + " bytes)");
        // The encoder's history comment, its zero byte turned into a line feed.
        ASSERT_NE(loaded.info.comment, nullptr);
        std::string comment = loaded.info.comment.get();
        // rfind with position 0 can match only at the start, so this is a prefix test. The text is
        // read as a C string, which means that a zero byte left unconverted would end it early and
        // the line feed below would be missing.
        EXPECT_EQ(comment.rfind("HISTORY=pnmtorle", 0), 0u) << comment;
        EXPECT_EQ(comment.back(), '\n');
    }
}

// Each case decodes a small hand-built file; expected holds the picture's
// bytes, top row first.
TEST(LoadRLE, DecodesOpcodes) {
    // Builds a file with default flags, background and maps. Fixtures that need more are adjusted
    // afterwards or copied from one another.
    auto file = [](int width, int height, int channels, std::vector<uint8_t> ops) {
        RleFile f;
        f.width = width;
        f.height = height;
        f.channels = channels;
        f.ops = ops;
        return f;
    };
    // The channels are sent in the order 2, 1, 0, yet the pixel must come out as 10, 20, 30: the
    // channel number, not the order of arrival, decides the byte's place.
    RleFile noBackground3 = file(1, 1, 3,
                                 Join({Channel(2), Literal({30}), Channel(1), Literal({20}),
                                       Channel(0), Literal({10}), End}));
    noBackground3.flags = NoBackground;
    RleFile noBackground4 = noBackground3;
    noBackground4.channels = 4;
    // Only the second channel of the bottom left pixel is written. With the clear flag that pixel
    // becomes 1, 9, 3 and the others 1, 2, 3; the copy without the flag still carries the
    // background in its header but must give 0, 9, 0 and zeros.
    RleFile cleared = file(2, 2, 3, Join({Channel(1), RunOf(1, 9), End}));
    cleared.flags = ClearFirst;
    cleared.background = {1, 2, 3};
    RleFile backgroundNotCleared = cleared;
    backgroundNotCleared.flags = 0;
    // The header counts three channels although the data has four: the alpha channel is announced
    // by its flag and not included in the count.
    RleFile withAlpha = file(2, 1, 3,
                             Join({Channel(255), Literal({0xAA, 0xBB}), Channel(0), RunOf(2, 10),
                                   Channel(1), Literal({20, 21}), Channel(2), RunOf(2, 30), End}));
    withAlpha.flags = Alpha;
    // Skipping 299 of 300 lines from the bottom reaches the top row, the first 300 bytes here.
    // Both the skip and the run, stored as 299, are too large for a one-byte count.
    std::vector<uint8_t> farTopRow(300 * 300, 0);
    std::fill(farTopRow.begin(), farTopRow.begin() + 300, 7);

    // Rows are counted from the bottom in the file and from the top in expected. In the first
    // case, seven rows high, the literal 1, 2 fills the last row; skipping 5 lines then leads to
    // the second row from the top and back to column 0, where 3, 4 land.
    struct Case {
        const char *name;
        RleFile file;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"the first line is the bottom row; skip lines moves up",
         file(2, 7, 1, Join({Literal({1, 2}), SkipLines(5), Literal({3, 4}), End})),
         {0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {"a literal of three bytes has a pad byte, of two none",
         file(5, 1, 1, Join({Literal({1, 2, 3}), Literal({4, 5}), End})),
         {1, 2, 3, 4, 5}},
        {"skip pixels, and a channel change returns to the start of the line",
         file(4, 1, 1, Join({SkipPixels(2), Literal({8}), Channel(0), Literal({6}), End})),
         {6, 0, 8, 0}},
        {"a run past the right edge is cut there, nothing wraps",
         file(3, 2, 1, Join({SkipLines(1), RunOf(5, 9), Literal({4}), End})),
         {9, 9, 9, 0, 0, 0}},
        {"a literal past the right edge is cut there too",
         file(3, 2, 1, Join({SkipLines(1), Literal({1, 2, 3, 4, 5}), End})),
         {1, 2, 3, 0, 0, 0}},
        {"data above the top row is dropped",
         file(2, 1, 1, Join({SkipLines(1), RunOf(2, 5), Literal({4}), End})),
         {0, 0}},
        {"long operands", file(300, 300, 1, Join({SkipLines(299), RunOf(300, 7), End})), farTopRow},
        {"other opcodes are ignored without an operand",
         file(2, 1, 1, Join({{0, 4, 8, 0x3F}, Literal({1, 2}), End})),
         {1, 2}},
        {"decoding stops at the end of the data, or of the file",
         file(3, 1, 1, Join({Literal({1}), End, Literal({2, 3})})),
         {1, 0, 0}},
        {"a file without the end opcode", file(3, 1, 1, Literal({1, 2})), {1, 2, 0}},
        {"the alpha channel is read and dropped", withAlpha, {10, 20, 30, 10, 21, 30}},
        {"three-channel pixels, channel by channel", noBackground3, {10, 20, 30}},
        {"four channels with NO_BG: filler and one more byte", noBackground4, {10, 20, 30}},
        {"CLEARFIRST fills every line with the background",
         cleared,
         {1, 2, 3, 1, 2, 3, 1, 9, 3, 1, 2, 3}},
        {"without CLEARFIRST the background stays out",
         backgroundNotCleared,
         {0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadedPicture loaded(LoadRLE, TempFileOf(c.file.Bytes(), "fixture.rle"));
        ASSERT_EQ(loaded.result, 1);
        // Three and four channels both give three bytes per pixel, so a fourth channel adds
        // nothing to expected.
        EXPECT_EQ(loaded.info.pixelKind, c.file.channels == 1 ? Pixels8 : Pixels24);
        EXPECT_EQ(loaded.Pixels(), c.expected);
    }
}

TEST(LoadRLE, AppliesColourMaps) {
    // One channel, one map channel of 16 entries: grey, values taken modulo
    // 16 through the map; lines the data never reaches hold map entry 0.
    RleFile grey;
    grey.width = 3;
    grey.height = 2;
    grey.mapChannels = 1;
    grey.mapLength = 4;
    // Entry e maps to e * 17 + 1. The bytes 0x03 and 0x13 both select entry 3, giving 52, and 0xFF
    // selects entry 15, whose 256 is cut to 0. Entry 0 gives 1, the value of the untouched top
    // row.
    grey.maps = {Map(16, [](int e) { return e * 17 + 1; })};
    grey.ops = Join({Literal({0x03, 0x13, 0xFF}), End});
    {
        std::vector<uint8_t> bytes = grey.Bytes();
        LoadedPicture loaded(LoadRLE, TempFileOf(bytes, "fixture.rle"));
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.info.pixelKind, Pixels8);
        EXPECT_EQ(loaded.info.colourKind, ColourGrey);
        EXPECT_EQ(loaded.Pixels(), (std::vector<uint8_t>{1, 1, 1, 52, 52, 0}));
        // The palette has to be a plain grey ramp: the pixels have already gone through the file's
        // map, and a second mapping would change them.
        for (int i : {0, 77, 255}) {
            EXPECT_EQ(loaded.info.mapRed[i], i);
            EXPECT_EQ(loaded.info.mapGreen[i], i);
            EXPECT_EQ(loaded.info.mapBlue[i], i);
        }
        EXPECT_EQ(std::string(loaded.info.infoLong),
                  "Greyscale RLE.  (" + std::to_string(bytes.size()) + " bytes)");
    }

    // One channel, three map channels: indices kept, the maps taken over.
    RleFile pseudo = grey;
    pseudo.mapChannels = 3;
    pseudo.mapLength = 8;
    pseudo.maps = {Map(256, [](int e) { return e; }), Map(256, [](int e) { return e + 50; }),
                   Map(256, [](int e) { return 255 - e; })};
    {
        std::vector<uint8_t> bytes = pseudo.Bytes();
        LoadedPicture loaded(LoadRLE, TempFileOf(bytes, "fixture.rle"));
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.info.pixelKind, Pixels8);
        EXPECT_EQ(loaded.info.colourKind, ColourFull);
        EXPECT_EQ(loaded.Pixels(), (std::vector<uint8_t>{0, 0, 0, 0x03, 0x13, 0xFF}));
        EXPECT_EQ(loaded.info.mapRed[0x13], 0x13);
        EXPECT_EQ(loaded.info.mapGreen[0x13], 0x13 + 50);
        EXPECT_EQ(loaded.info.mapBlue[0x13], 255 - 0x13);
        EXPECT_EQ(std::string(loaded.info.infoLong),
                  "PseudoColor RLE.  (" + std::to_string(bytes.size()) + " bytes)");
    }

    // Three channels: one map channel takes every byte; three map channels
    // take one channel each. The cleared background goes through the map too.
    RleFile colour;
    colour.width = 1;
    colour.height = 2;
    colour.channels = 3;
    colour.flags = ClearFirst;
    colour.background = {1, 2, 3};
    colour.mapLength = 8;
    // Channel 2 is never written, so it keeps its background of 3 in both rows. Through the
    // inverting map the top pixel is 254, 253, 252 and the bottom one, from 10, 20 and 3, is 245,
    // 235, 252.
    colour.ops = Join({Channel(0), Literal({10}), Channel(1), Literal({20}), End});
    colour.mapChannels = 1;
    colour.maps = {Map(256, [](int e) { return 255 - e; })};
    {
        LoadedPicture loaded(LoadRLE, TempFileOf(colour.Bytes(), "fixture.rle"));
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.info.pixelKind, Pixels24);
        EXPECT_EQ(loaded.Pixels(), (std::vector<uint8_t>{254, 253, 252, 245, 235, 252}));
    }
    colour.mapChannels = 3;
    // A different offset per channel shows which map was used: the background 1, 2, 3 becomes 2,
    // 4, 6, and 10, 20, 3 becomes 11, 22, 6.
    colour.maps = {Map(256, [](int e) { return e + 1; }), Map(256, [](int e) { return e + 2; }),
                   Map(256, [](int e) { return e + 3; })};
    {
        std::vector<uint8_t> bytes = colour.Bytes();
        LoadedPicture loaded(LoadRLE, TempFileOf(bytes, "fixture.rle"));
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.Pixels(), (std::vector<uint8_t>{2, 4, 6, 11, 22, 6}));
        EXPECT_EQ(std::string(loaded.info.infoLong),
                  "TrueColor RLE.  (" + std::to_string(bytes.size()) + " bytes)");
    }
}

TEST(LoadRLE, CommentZeroBytesBecomeLineFeeds) {
    RleFile f;
    // A zero in the middle tests the conversion, and the odd length of five makes Bytes() add a
    // pad byte.
    f.comment = {'a', '=', '1', 0, 'b'};
    f.ops = Join({Literal({42}), End});
    LoadedPicture loaded(LoadRLE, TempFileOf(f.Bytes(), "fixture.rle"));
    ASSERT_EQ(loaded.result, 1);
    ASSERT_NE(loaded.info.comment, nullptr);
    EXPECT_STREQ(loaded.info.comment.get(), "a=1\nb");
    // The odd length's pad byte was skipped: the pixel is right.
    EXPECT_EQ(loaded.Pixels(), std::vector<uint8_t>{42});
}

TEST(LoadRLE, ReportsEachRefusal) {
    // Starts from a loadable file and applies one change before serialising, so a refusal can be
    // traced to that change. The parameter is a plain function pointer, which accepts only lambdas
    // without captures.
    auto with = [](void (*change)(RleFile &)) {
        RleFile f;
        f.comment = {'k', 'e', 'p', 't'}; // released on every failing path
        f.ops = Join({Literal({1}), End});
        change(f);
        return f.Bytes();
    };
    std::vector<uint8_t> cutAtMapLength = with([](RleFile &f) { f.mapChannels = 1; });
    // The map length is at offset 14, so 14 bytes end just before it. The file has to declare a
    // map channel: EveryPrefixOfAFileIsSafe expects a prefix of the same length to load.
    cutAtMapLength.resize(14);
    constexpr LoadError Kind = LoadError::KindNotRead;
    constexpr LoadError Damaged = LoadError::Damaged;
    // message is the printed text after the path, with a line feed only where one is printed;
    // cause and detail are what the status record holds. Where a header breaks two rules, the row
    // expects the text of the later check. The 2^17-entry map is really written, 262144 bytes of
    // it, so that refusal is not due to a short file. In the last row 65535 * 65535 bytes come to
    // just under 4096 MB, rounded up in the text.
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        const char *message;
        LoadError cause;
        const char *detail;
    } cases[] = {
        {"wrong magic",
         {0xCC, 0x52, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 8, 0, 0, 0},
         "unrecognized magic number",
         LoadError::NotAPicture,
         "unrecognized magic number"},
        {"two channels", with([](RleFile &f) { f.channels = 2; }),
         "Unsupt. # of channels in RLE file.\n", Kind, "two-channel RLE"},
        {"no channel", with([](RleFile &f) { f.channels = 0; }),
         "Unsupt. # of channels in RLE file.\n", Damaged, "Unsupt. # of channels in RLE file."},
        {"two channels of 16 bits: the later text",
         with([](RleFile &f) { f.channels = 2, f.bits = 16; }),
         "Only 8-bit pixels supported in RLE files.\n", Kind, "16-bit RLE"},
        {"two map channels", with([](RleFile &f) { f.channels = 3, f.mapChannels = 2; }),
         "Invalid # of colormap channels in RLE file.\n", Damaged,
         "Invalid # of colormap channels in RLE file."},
        {"width 0", with([](RleFile &f) { f.width = 0; }), "Bogus size in RLE header.\n", Damaged,
         "Bogus size in RLE header."},
        {"height 0 and 4 bits: the last text", with([](RleFile &f) { f.height = 0, f.bits = 4; }),
         "Bogus size in RLE header.\n", Damaged, "Bogus size in RLE header."},
        {"map of 2^17 entries", with([](RleFile &f) { f.mapChannels = 1, f.mapLength = 17; }),
         "Bogus size in RLE header.\n", Damaged, "Bogus size in RLE header."},
        {"file ends at the map length", cutAtMapLength, "EOF reached in RLE header.\n", Damaged,
         "EOF reached in RLE header."},
        {"65535 x 65535 header on a tiny file",
         with([](RleFile &f) { f.width = 65535, f.height = 65535; }),
         "unable to allocate image data.\n", LoadError::TooLarge,
         "65535x65535 pixels need 4096 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempFileOf(c.file, "fixture.rle");
        testing::internal::CaptureStdout();
        LoadedPicture loaded(LoadRLE, path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), path + ":  " + c.message);
        EXPECT_EQ(loaded.result, 0);
        // A refused load must leave neither pixels nor the comment behind, even though most of
        // these files carry one.
        EXPECT_EQ(loaded.info.pixels, nullptr);
        EXPECT_EQ(loaded.info.comment, nullptr);
        EXPECT_EQ(loaded.status.error, c.cause);
        EXPECT_STREQ(loaded.status.detail, c.detail);
    }
    // Here there is no file to read at all, so the cause is NoSuchFile.
    std::string absent = TempPath("absent.rle");
    testing::internal::CaptureStdout();
    LoadedPicture missing(LoadRLE, absent);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), absent + ":  unable to open file");
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.status.error, LoadError::NoSuchFile);
}

// The messages go to the stream in the load's status record: standard output
// unless the caller chooses another stream, nowhere for none.
TEST(LoadRLE, MessagesGoToTheStreamTheCallerChooses) {
    std::string path =
        TempFileOf({0xCC, 0x52, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 8, 0, 0, 0}, "fixture.rle");
    const std::string message = path + ":  unrecognized magic number";
    struct Case {
        const char *name;
        bool gathered; // into a buffer of the caller's
        bool dropped;  // a null stream
        bool shownOnStandardOutput;
    } cases[] = {
        {"standard output by default", false, false, true},
        {"a buffer", true, false, false},
        {"no stream", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageBuffer buffer;
        PicInfo info;
        LoadStatus status;
        // With neither flag set the record keeps its default stream, which is the first case.
        if (c.gathered) status.messages = buffer.stream;
        if (c.dropped) status.messages = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoadRLE(path.c_str(), &info, &status), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shownOnStandardOutput ? message : "");
        EXPECT_EQ(GatheredMessages(&buffer), c.gathered ? message : "");
        // The cause is recorded even when the text is dropped, so a caller without a stream can
        // still tell why the load failed.
        EXPECT_EQ(status.error, LoadError::NotAPicture);
    }

    // The name in a message is escaped, once, wherever the message goes: it
    // cannot clear the screen of a terminal that shows it.
    const std::string odd = TempFileOf(ReadFileBytes(path), "a\x1b[2Jb\\.rle");
    // Cuts the file name off the returned path to get the directory part, which is expected to
    // appear unchanged in the message.
    const std::string folder = odd.substr(0, odd.size() - std::string("a\x1b[2Jb\\.rle").size());
    MessageBuffer buffer;
    PicInfo info;
    LoadStatus status;
    status.messages = buffer.stream;
    EXPECT_EQ(LoadRLE(odd.c_str(), &info, &status), 0);
    // The escape byte becomes the four characters \x1b and the single backslash is doubled.
    // Escaping twice would double the new backslashes again and fail here.
    EXPECT_EQ(GatheredMessages(&buffer), folder + "a\\x1b[2Jb\\\\.rle:  unrecognized magic number");
}

// Every prefix of a real file loads without a fault: headers cut short are
// refused, anything cut later is delivered with what was there.
TEST(LoadRLE, EveryPrefixOfAFileIsSafe) {
    REQUIRE_OR_SKIP(HaveTool("pnmtorle"), "netpbm not installed");
    std::string source = TempPath("pattern.ppm");
    ASSERT_TRUE(WritePnm(source, PatternImage(9, 5)));
    std::string encoded = TempPath("encoded.rle");
    ASSERT_TRUE(RunConverter("pnmtorle -alpha {in} > {out}", source, encoded));
    std::vector<uint8_t> file = ReadFileBytes(encoded);
    LoadedPicture whole(LoadRLE, encoded);
    ASSERT_EQ(whole.result, 1);
    std::vector<uint8_t> complete = whole.Pixels();
    // Runs from the empty file up to and including the complete one.
    for (size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        std::string path =
            TempFileOf(std::vector<uint8_t>(file.begin(), file.begin() + length), "fixture.rle");
        testing::internal::CaptureStdout();
        LoadedPicture loaded(LoadRLE, path);
        // The text is discarded, but the call is needed to end the capture before the next round.
        testing::internal::GetCapturedStdout();
        // 14 bytes reach as far as the number of map channels. The map length that would follow
        // may be missing here, unlike in the refusal case that declares a map.
        EXPECT_EQ(loaded.result, length >= 14 ? 1 : 0);
        EXPECT_EQ(loaded.info.pixels != nullptr, loaded.result == 1);
        if (loaded.result == 1) {
            // A cut file holds some of the picture, the rest black.
            std::vector<uint8_t> partial = loaded.Pixels();
            // The size follows from the header, so a cut file must still deliver the full number
            // of bytes. This check also keeps the index into complete within bounds.
            ASSERT_EQ(partial.size(), complete.size());
            for (size_t i = 0; i < partial.size(); ++i)
                if (partial[i] != 0) {
                    // Only non-zero bytes are compared, since a zero may be a pixel that the cut
                    // data never reached.
                    ASSERT_EQ(partial[i], complete[i]) << "byte " << i;
                }
        }
    }
}

// The corpus holds no Utah RLE file: every file there is refused at the
// magic number, without a fault.
TEST(LoadRLE, RefusesEveryCorpusFile) {
    REQUIRE_OR_SKIP(!CorpusPath("").empty(), "corpus absent");
    int seen = 0;
    for (const char *directory : {"tga", "_external/tga_test_files", "sgi"}) {
        for (const std::string &path : CorpusFiles(directory)) {
            SCOPED_TRACE(path);
            testing::internal::CaptureStdout();
            LoadedPicture loaded(LoadRLE, path);
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      path + ":  unrecognized magic number");
            EXPECT_EQ(loaded.result, 0);
            EXPECT_EQ(loaded.info.pixels, nullptr);
            ++seen;
        }
    }
    // Without this the test would pass when the directories exist but hold no files.
    EXPECT_GT(seen, 0) << "compared no file";
}

} // namespace
