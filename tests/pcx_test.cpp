/*
 * Checks the PCX loader in two ways: against files from ImageMagick, netpbm and the shared corpus,
 * and against small files built byte by byte from PcxFixture. A fixture goes through PcxFile to a
 * temporary file, and LoadCapturing then runs LoadPCX with its messages caught, so a test can
 * compare pixels, maps, descriptions, message text and status together. Comparisons with
 * ImageMagick pass through AsImageMagickShows, which evens out the one case where the two programs
 * colour a picture differently. The tests share no state, but those that need outside tools or the
 * corpus skip when these are absent.
 */
#include "loaders/pcx.h"

#include <gtest/gtest.h>

#include <cstring>

#include "loaders/message_buffer.h"
#include "tests/support/bmppcx_fixtures.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"
#include "viewer/picture_palette.h"

namespace {

// The defaults describe a valid header for a picture 4 pixels wide and 2 high with one 8-bit
// plane, so a test sets only the fields it cares about. The image data starts empty and must be
// supplied where pixels matter.
struct PcxFixture {
    uint8_t manufacturer = 10;
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bits = 8;
    // The corners are inclusive: the width is xmax - xmin + 1, so 0 and 3 give 4 pixels. A picture
    // one pixel wide therefore has xmax equal to xmin.
    uint16_t xmin = 0, ymin = 0, xmax = 3, ymax = 1;
    uint8_t planes = 1;
    // Counts the decoded bytes of one plane in one row, so a row takes planes * bytesPerLine bytes
    // once the runs are expanded. It need not match the width, and several tests make it too small
    // or too large on purpose.
    uint16_t bytesPerLine = 4;
    std::vector<Rgb> headerMap; // up to 16 entries
    // A byte with its two top bits set is a run: the low six bits are the count and the next byte
    // is the value, so 0xC4 0x09 means four nines. Other bytes stand for themselves. A value of
    // 0xC0 or above must therefore be written as a run of one, with 0xC1 in front. PcxFile does no
    // encoding and copies these bytes as they are.
    std::vector<uint8_t> data;  // run-length encoded image data
    bool marker = false;        // marker byte 12 before trailingMap
    std::vector<Rgb> trailingMap;
};

// Lays the fixture out in file order: a header of 128 bytes, the image data, then the optional
// marker and trailing map. Nothing is validated or corrected, which is what lets tests write
// broken files with it.
std::vector<uint8_t> PcxFile(const PcxFixture &s) {
    std::vector<uint8_t> f = {s.manufacturer, s.version, s.encoding, s.bits};
    PutLE16(f, s.xmin);
    PutLE16(f, s.ymin);
    PutLE16(f, s.xmax);
    PutLE16(f, s.ymax);
    PutLE16(f, 72);
    PutLE16(f, 72);
    // All 16 entries are written, with black for those not given, because the map has a fixed size
    // of 48 bytes. It fills offsets 16 to 63, and the fields after it would move if it were
    // shorter.
    for (size_t i = 0; i < 16; ++i) {
        Rgb c = i < s.headerMap.size() ? s.headerMap[i] : Rgb{0, 0, 0};
        f.insert(f.end(), {c.r, c.g, c.b});
    }
    // This filler byte is offset 64, which puts the plane count at offset 65, where other code in
    // these tests reads it back as header[65]. The bits per plane are at offset 3 for the same
    // reason.
    f.push_back(0);
    f.push_back(s.planes);
    PutLE16(f, s.bytesPerLine);
    // Pads from offset 68 with zeros so that the image data starts at byte 128.
    f.resize(128, 0);
    f.insert(f.end(), s.data.begin(), s.data.end());
    // The marker and the map are written independently, so a fixture can have either one without
    // the other.
    if (s.marker) f.push_back(12);
    for (const Rgb &c : s.trailingMap)
        f.insert(f.end(), {c.r, c.g, c.b});
    return f;
}

// Loads with the loader's messages gathered; returns the result and the text.
int LoadCapturing(const std::string &path, HeldPicture *p, std::string *shown) {
    // Local to this call, while the status lives on in the caller's HeldPicture. The stream is
    // therefore taken out of the status again after the load, or the status would keep a pointer
    // to a buffer that is gone.
    MessageBuffer messages;
    p->status.messages = messages.stream;
    int result = LoadPCX(path.c_str(), &p->info, &p->status);
    p->status.messages = nullptr;
    *shown = GatheredMessages(&messages);
    return result;
}

// Assumes one byte per pixel and a successful load. After a refused file the pixels are null and
// the stored size may be negative, so callers assert the result first.
std::vector<uint8_t> PixelsOf(const PicInfo &info) {
    return std::vector<uint8_t>(info.pixels.get(), info.pixels.get() + info.width * info.height);
}

// Returns the end of the long description, such as "200 bytes)". The closing bracket belongs to
// it, and callers add the opening one themselves. The count is the size of the whole file, header
// and map included.
std::string Bytes(const std::string &path) {
    return std::to_string(ReadFileBytes(path).size()) + " bytes)";
}

std::vector<Rgb> GreyRamp() {
    std::vector<Rgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    return ramp;
}

// The three channels differ, so a mix-up of channels or entries shows in the result. The blue
// value wraps at 256: entry 255 has 255 * 3 = 765, which is stored as 253, the value the
// eight-plane case expects.
std::vector<Rgb> ColourRamp() {
    std::vector<Rgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
    return ramp;
}

// ImageMagick shows a one-bit, one-plane picture with index 0 white and
// index 1 black, whatever the header map says: such a picture is compared
// with it through that map, so that its indices are still checked.
RgbImage AsImageMagickShows(const PicInfo &info, const std::string &path) {
    // The record does not keep bits and planes separately in a form used here, so they are read
    // from the file: offset 3 holds the bits and offset 65 the planes. The length test comes
    // first, since a shorter file has no byte 65 to look at.
    std::vector<uint8_t> header = ReadFileBytes(path);
    if (header.size() < 128 || header[3] != 1 || header[65] != 1) return PictureAsRgb(info);
    // A copy of the picture seen through the changed map.
    PicInfo seen;
    const size_t bytes = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
    // The pixels are duplicated into a picture of their own, so the changed map affects only this
    // copy and the caller can still check the record it loaded.
    seen.pixels = NewPicture(bytes);
    memcpy(seen.pixels.get(), info.pixels.get(), bytes);
    seen.width = info.width;
    seen.height = info.height;
    seen.pixelKind = info.pixelKind;
    memcpy(seen.mapRed, info.mapRed, sizeof seen.mapRed);
    memcpy(seen.mapGreen, info.mapGreen, sizeof seen.mapGreen);
    memcpy(seen.mapBlue, info.mapBlue, sizeof seen.mapBlue);
    // Index 0 becomes white and index 1 black in the copy. The pixels stay untouched, so a wrongly
    // decoded index still shows up as a difference.
    seen.mapRed[0] = seen.mapGreen[0] = seen.mapBlue[0] = 255;
    seen.mapRed[1] = seen.mapGreen[1] = seen.mapBlue[1] = 0;
    return PictureAsRgb(seen);
}

// ---------------------------------------------------------------------------
// Files written by independent encoders, checked against the source picture
// and against ImageMagick's decoding of the same file, through the maps.

TEST(LoadPcx, MatchesIndependentEncoders) {
    // Both tools are required up front because the table mixes commands of the two, and
    // ImageMagick also serves as the reference decoder for each file.
    REQUIRE_OR_SKIP(HaveTool("convert") && HaveTool("ppmtopcx"), "needs ImageMagick and netpbm");
    const std::vector<Rgb> many = ManyColours();
    std::vector<Rgb> greys;
    for (int i = 0; i < 200; ++i)
        greys.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    // The same source colours are encoded in several layouts. Six colours come out of ppmtopcx as
    // three 1-bit planes, as four planes with -planes 4, and as one 8-bit plane with -8bit, while
    // the larger sets need the 8-bit plane without an option.
    struct Case {
        const char *command; // {in} and {out} are replaced
        const std::vector<Rgb> *colours;
        int (*pick)(int, int);
        int colourKind;
        const char *infoLong; // expected, without the byte count
    } cases[] = {
        {"ppmtopcx {in}", &SixColours, Diagonal, ColourFull,
         "Color PCX, 3 planes, 1 bit per pixel."},
        {"ppmtopcx -planes 4 {in}", &SixColours, Diagonal, ColourFull,
         "Color PCX, 4 planes, 1 bit per pixel."},
        {"ppmtopcx -8bit {in}", &SixColours, Diagonal, ColourFull,
         "Color PCX, 1 plane, 8 bits per pixel."},
        {"ppmtopcx {in}", &many, Spread, ColourFull, "Color PCX, 1 plane, 8 bits per pixel."},
        {"ppmtopcx {in}", &greys, Spread, ColourGrey, "Greyscale PCX, 1 plane, 8 bits per pixel."},
        {"ppmtopcx {in}", &TwoColours, Checker, ColourBW, "B&W PCX."},
        {"convert {in} -type palette PCX:-", &SixColours, Diagonal, ColourFull,
         "Color PCX, 1 plane, 8 bits per pixel."},
        {"convert {in} -type palette PCX:-", &many, Spread, ColourFull,
         "Color PCX, 1 plane, 8 bits per pixel."},
    };
    // Width 37 is not a multiple of 8, so 1-bit rows end inside a byte. Width 1 is the smallest
    // picture and leaves nearly all of each row's last byte as padding.
    for (int width : {37, 1}) {
        for (const Case &c : cases) {
            std::string in = WriteSourcePpm(width, 23, *c.colours, c.pick);
            std::string out = TempPath("encoded.pcx");
            std::string command = c.command;
            // The 4 is the length of the placeholder "{in}". Both encoders write to standard
            // output, which the redirection added next sends to the file.
            command.replace(command.find("{in}"), 4, in);
            command += " >" + out + " 2>/dev/null";
            SCOPED_TRACE(command);
            ASSERT_EQ(RunCommand(command), 0);

            HeldPicture p;
            std::string shown;
            ASSERT_EQ(LoadCapturing(out, &p, &shown), 1);
            EXPECT_EQ(shown, "");
            EXPECT_EQ(p.info.width, width);
            EXPECT_EQ(p.info.height, 23);
            EXPECT_EQ(p.info.pixelKind, Pixels8);
            EXPECT_EQ(p.info.fileFormat, FileFormatNone);
            EXPECT_EQ(p.info.comment, nullptr);
            if (width > 1) { // a one-pixel column may not use every colour
                EXPECT_EQ(p.info.colourKind, c.colourKind);
                EXPECT_EQ(std::string(p.info.infoLong),
                          std::string(c.infoLong) + "  (" + Bytes(out));
            }
            EXPECT_EQ(std::string(p.info.infoShort), std::to_string(width) + "x23 PCX.");

            RgbImage mine = PictureAsRgb(p.info);
            RgbImage oracle;
            ASSERT_TRUE(DecodeWithImageMagick(out, &oracle));
            // Two comparisons are needed. The first checks the indices against another decoder but
            // replaces the map of one-bit pictures. The second uses the loaded maps unchanged and
            // compares with the source, so it also catches wrong colours there.
            EXPECT_EQ(CountDifferentPixels(AsImageMagickShows(p.info, out), oracle), 0);
            EXPECT_EQ(CountDifferentPixels(mine, SourceImage(in)), 0);
            // The display palette the viewer makes of the maps.
            uint8_t palette[768];
            PaletteFromMaps(p.info.mapRed, p.info.mapGreen, p.info.mapBlue, palette);
            std::vector<uint8_t> header = ReadFileBytes(out);
            // Only the entries an index can reach are checked: bits times planes gives the index
            // width, so three 1-bit planes give 1 << 3 = 8 entries. The shift by 2 turns an 8-bit
            // value into the palette's 6-bit range, where 255 becomes 63.
            for (int i = 0; i < 1 << (header[3] * header[65]); ++i) {
                EXPECT_EQ(palette[3 * i], p.info.mapRed[i] >> 2);
                EXPECT_EQ(palette[3 * i + 1], p.info.mapGreen[i] >> 2);
            }
        }
    }

    // ImageMagick writes a true-colour picture as three eight-bit planes.
    std::string in = WriteSourcePpm(9, 4, many, Spread);
    std::string out = TempPath("truecolour.pcx");
    ASSERT_EQ(RunCommand("convert " + in + " -type truecolor PCX:" + out), 0);
    HeldPicture p;
    std::string shown;
    // The refusal is expected here, and the message and the status carry different texts: the
    // message states the colour limit, the status names the kind of file.
    EXPECT_EQ(LoadCapturing(out, &p, &shown), 0);
    EXPECT_EQ(shown, "No more than 256 colors allowed in PCX file.");
    EXPECT_EQ(p.info.pixels, nullptr);
    EXPECT_EQ(p.status.error, LoadError::KindNotRead);
    EXPECT_STREQ(p.status.detail, "24-bit PCX");
}

// ---------------------------------------------------------------------------
// Failures: one table of small files, each with its text.

TEST(LoadPcx, RefusesUnusableFilesWithTheirTexts) {
    // Builds the default 4x2 picture with 16 data bytes and applies one change, so each row of the
    // table fails for that change alone. The parameter is a plain function pointer, so the lambdas
    // passed in cannot capture anything.
    auto with = [](void (*change)(PcxFixture &)) {
        PcxFixture s;
        s.data.assign(16, 1);
        change(s);
        return PcxFile(s);
    };
    std::vector<uint8_t> shortHeader = with([](PcxFixture &) {});
    // One byte less than the complete header, the longest file that must still be refused as cut
    // off.
    shortHeader.resize(127);
    // Marks cases refused before the size reaches the record, for which no size is checked. It
    // cannot be -1, because that is a real expected value: xmin 5 and xmax 3 give 3 - 5 + 1 = -1.
    const int NotStored = -99999;
    constexpr LoadError Kind = LoadError::KindNotRead;
    constexpr LoadError Damaged = LoadError::Damaged;
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        const char *text;
        int width, height; // as stored in the record, or NotStored
        // Several causes share one message: "unrecognized magic number" is also shown for a wrong
        // version, an empty picture and one that is too large. Only the cause and the detail tell
        // them apart. Of the two oversized cases, 65536 x 65536 is exactly 2^32 bytes, while 40000
        // x 40000 is 1.6 billion, which fits in 32 bits and is stopped by the limit alone.
        LoadError cause;
        const char *detail;
    } cases[] = {
        {"empty file",
         {},
         "EOF reached in PCX header.\n",
         NotStored,
         NotStored,
         Damaged,
         "EOF reached in PCX header."},
        {"127 bytes", shortHeader, "EOF reached in PCX header.\n", NotStored, NotStored, Damaged,
         "EOF reached in PCX header."},
        {"manufacturer 11", with([](PcxFixture &s) { s.manufacturer = 11; }),
         "unrecognized magic number", NotStored, NotStored, LoadError::NotAPicture,
         "unrecognized magic number"},
        {"version 6", with([](PcxFixture &s) { s.version = 6; }), "unrecognized magic number",
         NotStored, NotStored, Kind, "PCX version 6"},
        {"three 8-bit planes", with([](PcxFixture &s) { s.planes = 3; }),
         "No more than 256 colors allowed in PCX file.", 4, 2, Kind, "24-bit PCX"},
        {"nine 1-bit planes", with([](PcxFixture &s) { s.bits = 1, s.planes = 9; }),
         "No more than 256 colors allowed in PCX file.", 4, 2, Kind, "9-bit PCX"},
        {"encoding 0", with([](PcxFixture &s) { s.encoding = 0; }),
         "Unsupported PCX encoding format.", 4, 2, Kind, "uncompressed PCX"},
        {"encoding 2", with([](PcxFixture &s) { s.encoding = 2; }),
         "Unsupported PCX encoding format.", 4, 2, Damaged, "Unsupported PCX encoding format."},
        {"2 bits", with([](PcxFixture &s) { s.bits = 2; }), "Unsupported # of bits per plane.", 4,
         2, Kind, "PCX of 2 bits per plane"},
        {"4 bits", with([](PcxFixture &s) { s.bits = 4; }), "Unsupported # of bits per plane.", 4,
         2, Kind, "PCX of 4 bits per plane"},
        {"xmax below xmin", with([](PcxFixture &s) { s.xmin = 5, s.xmax = 3; }),
         "unrecognized magic number", -1, 2, Damaged, "empty picture"},
        {"ymax below ymin", with([](PcxFixture &s) { s.ymin = 2, s.ymax = 0; }),
         "unrecognized magic number", 4, -1, Damaged, "empty picture"},
        {"size past 32 bits", with([](PcxFixture &s) { s.xmax = 65535, s.ymax = 65535; }),
         "unrecognized magic number", 65536, 65536, LoadError::TooLarge,
         "65536x65536 pixels need 4096 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
        {"above the size cap", with([](PcxFixture &s) { s.xmax = 39999, s.ymax = 39999; }),
         "unrecognized magic number", 40000, 40000, LoadError::TooLarge,
         "40000x40000 pixels need 1526 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture p;
        std::string shown;
        EXPECT_EQ(LoadCapturing(TempFileOf(c.file, "fixture.pcx"), &p, &shown), 0);
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(p.info.pixels, nullptr);
        EXPECT_EQ(p.status.error, c.cause);
        EXPECT_STREQ(p.status.detail, c.detail);
        if (c.width != NotStored) {
            EXPECT_EQ(p.info.width, c.width);
        }
        if (c.height != NotStored) {
            EXPECT_EQ(p.info.height, c.height);
        }
    }
    // A missing file is tested apart from the table, since each table row is written to disk
    // before it is loaded.
    HeldPicture p;
    std::string shown;
    EXPECT_EQ(LoadCapturing(TempPath("absent.pcx"), &p, &shown), 0);
    EXPECT_EQ(shown, "unable to open file");
    EXPECT_EQ(p.info.pixels, nullptr);
    EXPECT_EQ(p.status.error, LoadError::NoSuchFile);
}

// ---------------------------------------------------------------------------
// Colour maps and descriptions.

// Two header colours of equal brightness (as Pillow writes both black):
// colour 0 black and colour 1 white, as Pillow shows every one-bit picture.
// netpbm agrees where both colours are black; for other equal pairs it
// shows the header's colours, which here would hide the picture or nearly.
TEST(LoadPcx, TwoEquallyBrightColoursBecomeBlackThenWhite) {
    const std::vector<std::vector<Rgb>> maps = {
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 255, 255}, {255, 255, 255}},
        {{32, 0, 0}, {0, 22, 0}}, // different colours, brightness 11 both
    };
    for (const std::vector<Rgb> &map : maps) {
        // The braces turn the uint8_t values into int, as a stream would print them as characters
        // otherwise.
        SCOPED_TRACE(testing::Message() << int{map[1].r} << "," << int{map[1].g});
        PcxFixture s;
        s.bits = 1;
        s.xmax = 7;
        s.ymax = 0;
        // Eight 1-bit pixels need only one byte, so the second byte of the line is padding. The
        // value 0xF0 would read as a run byte, hence the 0xC1 before it; its four high bits give
        // the four leading ones.
        s.bytesPerLine = 2;
        s.headerMap = map;
        s.data = {0xC1, 0xF0, 0x00};
        std::string path = TempFileOf(PcxFile(s), "fixture.pcx");
        HeldPicture p;
        std::string shown;
        ASSERT_EQ(LoadCapturing(path, &p, &shown), 1);
        EXPECT_EQ(PixelsOf(p.info), (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 0, 0}));
        // Colour 0 black, colour 1 white.
        EXPECT_EQ(p.info.mapRed[0], 0);
        EXPECT_EQ(p.info.mapGreen[0], 0);
        EXPECT_EQ(p.info.mapBlue[0], 0);
        EXPECT_EQ(p.info.mapRed[1], 255);
        EXPECT_EQ(p.info.mapGreen[1], 255);
        EXPECT_EQ(p.info.mapBlue[1], 255);
        uint8_t palette[768];
        PaletteFromMaps(p.info.mapRed, p.info.mapGreen, p.info.mapBlue, palette);
        EXPECT_EQ(palette[0], 0);
        EXPECT_EQ(palette[3], 63);
        EXPECT_EQ(palette[5], 63);
        EXPECT_EQ(p.info.colourKind, ColourBW);
        EXPECT_EQ(std::string(p.info.infoLong), "B&W PCX.  (" + Bytes(path));
        EXPECT_STREQ(p.info.infoShort, "8x1 PCX.");
        // The sum is 0 only for the pair of blacks (the others give 510 and 54), so only that file
        // is compared with netpbm's decoder.
        if (map[0].r + map[1].g != 0 || !HaveOracle("pcxtoppm")) continue;
        RgbImage reference;
        ASSERT_EQ(DecodeWithTool("pcxtoppm {}", path, &reference), 0);
        EXPECT_EQ(CountDifferentPixels(PictureAsRgb(p.info), reference), 0);
    }
}

TEST(LoadPcx, DescribesColourMaps) {
    struct Case {
        const char *name;
        PcxFixture fixture;
        std::vector<uint8_t> pixels;
        int colourKind;
        const char *infoLong; // without the byte count
        Rgb lastEntry;        // of the colour count
    };
    // Fields not set below keep the fixture defaults, so greys and noMarker are one 8-bit plane.
    // An xmax of 7 makes the 1-bit pictures eight pixels wide, exactly one byte per plane and row.
    PcxFixture blackWhite, redBlue, fourPlanes, eightPlanes, greys, noMarker;
    blackWhite.bits = redBlue.bits = fourPlanes.bits = eightPlanes.bits = 1;
    blackWhite.xmax = redBlue.xmax = fourPlanes.xmax = eightPlanes.xmax = 7;
    blackWhite.ymax = redBlue.ymax = fourPlanes.ymax = eightPlanes.ymax = 0;
    blackWhite.bytesPerLine = redBlue.bytesPerLine = 1;
    blackWhite.headerMap = {{0, 0, 0}, {255, 255, 255}};
    // The highest bit is the leftmost pixel, so 0x0F gives four zeros and then four ones.
    blackWhite.data = {0x0F};
    redBlue.headerMap = {{255, 0, 0}, {0, 0, 255}};
    redBlue.data = {0x0F};
    // Plane p contributes bit p of each index.
    fourPlanes.planes = 4;
    fourPlanes.bytesPerLine = 1;
    for (int i = 0; i < 16; ++i)
        fourPlanes.headerMap.push_back(
            {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i), static_cast<uint8_t>(i * 2)});
    // Decodes to one byte per plane: 0xF0, 0xCC, 0xAA, 0x01. The first pixel takes the top bit of
    // each, 1, 1, 1 and 0 from plane 0 upwards, which makes 1 + 2 + 4 = 7. The last pixel has only
    // the bit of plane 3, which makes 8.
    fourPlanes.data = {0xC1, 0xF0, 0xC1, 0xCC, 0xAA, 0x01};
    eightPlanes.planes = 8;
    eightPlanes.bytesPerLine = 1;
    // Plane p sets only pixel p, so the indices are the powers of two from 1 to 128 and an
    // exchanged pair of planes would show at once. No byte has both top bits set, so none needs a
    // run.
    eightPlanes.data = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    eightPlanes.marker = true;
    eightPlanes.trailingMap = ColourRamp();
    greys.xmax = 2;
    greys.ymax = 0;
    greys.bytesPerLine = 3;
    greys.data = {0, 128, 0xC1, 255}; // 255 alone would be a run byte
    greys.marker = true;
    greys.trailingMap = GreyRamp();
    // The file ends right after its two pixels, with neither marker nor map. The load must still
    // succeed, with a grey map whose last entry is white.
    noMarker.xmax = 1;
    noMarker.ymax = 0;
    noMarker.bytesPerLine = 2;
    noMarker.data = {7, 9};

    Case cases[] = {
        {"black and white",
         blackWhite,
         {0, 0, 0, 0, 1, 1, 1, 1},
         ColourBW,
         "B&W PCX.",
         {255, 255, 255}},
        {"red and blue",
         redBlue,
         {0, 0, 0, 0, 1, 1, 1, 1},
         ColourFull,
         "Color PCX, 1 plane, 1 bit per pixel.",
         {0, 0, 255}},
        {"four planes",
         fourPlanes,
         {7, 3, 5, 1, 6, 2, 4, 8},
         ColourFull,
         "Color PCX, 4 planes, 1 bit per pixel.",
         {240, 15, 30}},
        {"eight planes",
         eightPlanes,
         {1, 2, 4, 8, 16, 32, 64, 128},
         ColourFull,
         "Color PCX, 8 planes, 1 bit per pixel.",
         {255, 0, 253}},
        {"256 greys",
         greys,
         {0, 128, 255},
         ColourGrey,
         "Greyscale PCX, 1 plane, 8 bits per pixel.",
         {255, 255, 255}},
        // Without the marker the map is read past the end of the file.
        {"map without marker",
         noMarker,
         {7, 9},
         ColourGrey,
         "Greyscale PCX, 1 plane, 8 bits per pixel.",
         {255, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempFileOf(PcxFile(c.fixture), "fixture.pcx");
        HeldPicture p;
        std::string shown;
        ASSERT_EQ(LoadCapturing(path, &p, &shown), 1);
        EXPECT_EQ(shown, "");
        EXPECT_EQ(PixelsOf(p.info), c.pixels);
        EXPECT_EQ(p.info.colourKind, c.colourKind);
        EXPECT_EQ(std::string(p.info.infoLong), std::string(c.infoLong) + "  (" + Bytes(path));
        // The highest index the layout allows: 1 for one plane of 1 bit, 15 for four such planes,
        // 255 for eight planes or one 8-bit plane. Checking the last entry shows that the map was
        // filled to its end.
        int last = (1 << (c.fixture.bits * c.fixture.planes)) - 1;
        EXPECT_EQ(p.info.mapRed[last], c.lastEntry.r);
        EXPECT_EQ(p.info.mapGreen[last], c.lastEntry.g);
        EXPECT_EQ(p.info.mapBlue[last], c.lastEntry.b);
        uint8_t palette[768];
        PaletteFromMaps(p.info.mapRed, p.info.mapGreen, p.info.mapBlue, palette);
        EXPECT_EQ(palette[3 * last], c.lastEntry.r >> 2);
        EXPECT_EQ(palette[3 * last + 2], c.lastEntry.b >> 2);
    }
}

// ---------------------------------------------------------------------------
// Run-length data and scan lines that do not match the width.

TEST(LoadPcx, DecodesRunsAndScanLines) {
    struct Case {
        const char *name;
        uint8_t bits, planes;
        // The width and the bytes per line are set separately to make them disagree. With a width
        // of 2 and no bytes per line, 5 lands at offset 0 and 6 at offset 3, one placed byte plus
        // one row further; the 7 would come at offset 6, past the four pixels.
        uint16_t width, height, bytesPerLine;
        // The long runs add up to whole lines. For 100 bytes per line, two literals, 0xFE (62
        // bytes) and 0xE4 (36 bytes) make 2 + 62 + 36 = 100. For 40 bytes, 0xC1 gives 1 and 0xE7
        // gives 39. If the surplus were not counted, the next row would start in the wrong place.
        std::vector<uint8_t> data;
        std::vector<uint8_t> pixels; // the picture, rows top first
    } cases[] = {
        {"count-0 run places nothing", 8, 1, 2, 1, 2, {0xC0, 0x55, 0x07, 0xC1, 0x08}, {7, 8}},
        {"run across rows", 8, 1, 3, 2, 3, {0xC4, 0x09, 0x01, 0x02}, {9, 9, 9, 9, 1, 2}},
        {"run across planes and rows", 1, 2, 8, 2, 1, {0xC4, 0xFF}, std::vector<uint8_t>(16, 3)},
        {"odd stride: the extra byte is overwritten",
         8,
         1,
         5,
         2,
         6,
         {1, 2, 3, 4, 5, 0xC1, 66, 6, 7, 8, 9, 10, 0xC1, 77},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // Padding bits set in every plane: they must not leak into the next row.
        {"one-bit rows wider than the picture",
         1,
         2,
         5,
         3,
         2,
         {0xAF, 0xC1, 0xFF, 0x07, 0xC1, 0xFF, 0x07, 0xC1, 0xFF, 0x07, 0xC1, 0xFF, 0x57, 0xC1, 0xFF,
          0xAF, 0xC1, 0xFF},
         {1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2}},
        {"scan line shorter than the width", 8, 1, 4, 2, 2, {1, 2, 3, 4}, {1, 2, 0, 0, 3, 4, 0, 0}},
        // Longer than the spare row and 16 bytes can take: cut at the buffer.
        {"scan line longer than the buffer",
         8,
         1,
         2,
         2,
         100,
         {1, 2, 0xFE, 0x33, 0xE4, 0x33, 3, 4, 0xFE, 0x44, 0xE4, 0x44},
         {1, 2, 3, 4}},
        {"one-bit scan line longer than the buffer",
         1,
         2,
         3,
         2,
         40,
         {0xC1, 0x80, 0xE7, 0x00, 0xC1, 0x00, 0xE7, 0xFF, 0xC1, 0x20, 0xE7, 0xFF, 0xC1, 0x60, 0xE7,
          0x00},
         {1, 0, 0, 0, 2, 3}},
        {"zero bytes per line", 8, 1, 2, 2, 0, {5, 6, 7}, {5, 0, 0, 6}},
        {"zero planes", 1, 0, 8, 1, 1, {0x81}, {1, 0, 0, 0, 0, 0, 0, 1}},
        {"image data cut short", 8, 1, 3, 2, 3, {1, 2, 3, 4}, {1, 2, 3, 4, 0, 0}},
        // Each byte ends a row nine pixels on: the band written reaches row 9.
        {"zero bytes per line and planes, cut short", 1, 0, 1, 20, 0, {0x80, 0x80}, {1, 0, 0, 0,
                                                                                     0, 0, 0, 0,
                                                                                     0, 1, 0, 0,
                                                                                     0, 0, 0, 0,
                                                                                     0, 0, 0, 0}},
        // Cut inside the first line's padding: the padding reaches no row.
        {"data cut in a line longer than the width",
         8,
         1,
         2,
         3,
         6,
         {1, 2, 0xC3, 9},
         {1, 2, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PcxFixture s;
        s.bits = c.bits;
        s.planes = c.planes;
        // The corners are inclusive, so the last column is one less than the width; the same holds
        // for the height.
        s.xmax = c.width - 1;
        s.ymax = c.height - 1;
        s.bytesPerLine = c.bytesPerLine;
        // Four colours cover the indices 0 to 3 of the two-plane cases. The checks below compare
        // indices, so the colours do not affect them.
        s.headerMap = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}};
        s.data = c.data;
        HeldPicture p;
        std::string shown;
        ASSERT_EQ(LoadCapturing(TempFileOf(PcxFile(s), "fixture.pcx"), &p, &shown), 1);
        EXPECT_EQ(PixelsOf(p.info), c.pixels);
        // Rows outside the band the loader says it wrote are zero: the
        // converter writes them as zeros without reading them.
        const std::vector<uint8_t> pixels = PixelsOf(p.info);
        for (int32_t y = 0; y < c.height; ++y) {
            // The band includes firstRowWritten and excludes endRowWritten. Rows inside it may
            // hold anything, as the pixel comparison has already covered them.
            if (y >= p.status.firstRowWritten && y < p.status.endRowWritten) continue;
            for (int32_t x = 0; x < c.width; ++x)
                EXPECT_EQ(pixels[static_cast<size_t>(y) * c.width + x], 0) << "row " << y;
        }
    }
}

// ---------------------------------------------------------------------------
// Every PCX of the shared corpus: no crash or leak (sanitizer builds), and
// where ImageMagick decodes a file the loader accepts, the same pixels.

TEST(LoadPcx, CorpusFilesLoadSafelyAndAgreeWithImageMagick) {
    std::vector<std::string> files = CorpusFiles("pcx", {".pcx", ".bin"});
    REQUIRE_OR_SKIP(!files.empty(), "corpus absent");
    const bool oracle = HaveTool("convert");
    int compared = 0;
    // Disagreements are collected instead of failing at the first one, so a single run reports
    // each differing file with its pixel count.
    std::vector<std::string> disagreements;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        HeldPicture p;
        std::string shown;
        int result = LoadCapturing(file, &p, &shown);
        EXPECT_TRUE(result == 0 || result == 1) << result;
        // The four signs of the outcome must agree: pixels are present, no message is shown and
        // the status is None exactly when the result is 1. A refusal without a message fails here
        // as well.
        EXPECT_EQ(p.info.pixels != nullptr, result == 1);
        EXPECT_EQ(shown.empty(), result == 1) << shown;
        EXPECT_EQ(p.status.error == LoadError::None, result == 1) << p.status.detail;
        RgbImage theirs;
        // Files the loader refuses, or ImageMagick cannot decode, are left out of the comparison
        // but have passed the checks above.
        if (result != 1 || !oracle || !DecodeWithImageMagick(file, &theirs)) continue;
        long differing = CountDifferentPixels(AsImageMagickShows(p.info, file), theirs);
        ++compared;
        if (differing != 0)
            disagreements.push_back(file + ": " + std::to_string(differing) + " pixels");
    }
    std::string list;
    for (const std::string &d : disagreements)
        list += d + "\n";
    EXPECT_TRUE(disagreements.empty()) << list;
    // The loads above are checked without ImageMagick; the comparison needs it.
    REQUIRE_OR_SKIP(oracle, "ImageMagick is not installed: no file compared");
    // Guards against an empty success: if no file could be compared, the list of disagreements
    // would be empty too.
    EXPECT_GT(compared, 0) << "compared no file";
}

} // namespace
