// Every format through the programs: tessaly-topnm against independent
// decoders on files from independent encoders, and the viewer showing a
// true-colour picture of each format in the 24-bit modes, or reduced to 256
// colours where the adapter has no true colour.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/card/adapter.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

// Both decoder tests start from these files. The three pictures come from one PPM, so they share
// one size and any encoder can be given the kind it can store.
struct Source {
    std::string colour; // a P6 picture of many colours
    std::string few;    // the same with at most 200 colours
    std::string grey;   // a P5 picture
    // Pixels of colour only; few and grey are never parsed here, so a test on them needs a
    // reference decoder.
    RgbImage image;
};

// A photograph from ImageMagick's built-in pictures, at an odd width.
const Source &Pictures() {
    // Filled on the first call and then reused within the process; an empty colour path means not
    // yet made. That first call runs convert, so callers check for the tool before they come here.
    static Source source;
    if (source.colour.empty()) {
        source.colour = TempPath("source.ppm");
        source.few = TempPath("few.ppm");
        source.grey = TempPath("grey.pgm");
        // The exclamation mark makes ImageMagick ignore the aspect ratio, and the backslash keeps
        // it from the shell. The odd width exercises row padding: 97 pixels of 3 bytes are 291
        // bytes, which a 24-bit BMP stores as 292.
        RunCommand("convert rose: -resize 97x61\\! -depth 8 ppm:" + source.colour);
        // At most 200 colours fit a 256-entry palette, so 8-bit encoders can take this picture
        // without reducing it again.
        RunCommand("convert " + source.colour + " -colors 200 -depth 8 ppm:" + source.few);
        RunCommand("convert " + source.colour + " -colorspace Gray -depth 8 pgm:" + source.grey);
        ParseNetpbm(ReadFileBytes(source.colour), &source.image);
    }
    return source;
}

TEST(Formats, TopnmAgreesWithIndependentDecoders) {
    for (const char *tool : {"convert", "ppmtobmp", "cjpeg", "tgatoppm"})
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " is not installed");
    const Source &s = Pictures();
    struct Case {
        const char *name;
        std::string encode;    // {in} becomes the source, the file goes to standard output
        std::string input;     // which source
        const char *reference; // decoder of the written file, {} the file
    } cases[] = {
        {"ppmtobmp 8-bit", "ppmtobmp -bpp 8 {in}", s.few, "convert {} ppm:-"},
        {"ppmtobmp 24-bit", "ppmtobmp -bpp 24 {in}", s.colour, "convert {} ppm:-"},
        {"ppmtobmp 1-bit", "pamditherbw {in} | pamtopnm | ppmtobmp", s.grey, "convert {} ppm:-"},
        {"BMP3", "convert {in} -type palette BMP3:-", s.few, "convert {} ppm:-"},
        {"BMP3 RLE", "convert {in} -type palette -compress RLE BMP3:-", s.few, "convert {} ppm:-"},
        {"ppmtopcx 8-bit", "ppmtopcx -8bit {in}", s.few, "convert {} ppm:-"},
        {"PCX", "convert {in} -type palette PCX:-", s.few, "convert {} ppm:-"},
        {"pnmtosgi rle", "pnmtosgi -rle {in}", s.colour, "sgitopnm {}"},
        {"pnmtosgi verbatim", "pnmtosgi -verbatim {in}", s.colour, "sgitopnm {}"},
        {"pnmtosgi grey", "pnmtosgi {in}", s.grey, "sgitopnm {}"},
        {"SGI", "convert {in} SGI:-", s.colour, "convert {} ppm:-"},
        {"pnmtorle", "pnmtorle {in}", s.colour, "rletopnm {}"},
        {"pnmtorle grey", "pnmtorle {in}", s.grey, "rletopnm {}"},
        {"pamtotga", "pamtotga -rgb -norle -name '' {in}", s.colour, "tgatoppm {}"},
        {"ppmtotga", "ppmtotga -rgb -norle -name '' {in}", s.colour, "tgatoppm {}"},
        {"PPM raw", "cat {in}", s.colour, "convert {} ppm:-"},
        {"PPM plain", "pnmtoplainpnm {in}", s.colour, "convert {} ppm:-"},
        {"PGM plain", "pnmtoplainpnm {in}", s.grey, "convert {} ppm:-"},
        {"PBM", "pamditherbw {in} | pamtopnm", s.grey, "convert {} ppm:-"},
        {"JPEG", "cjpeg -quality 85 {in}", s.colour, "djpeg -pnm {}"},
        {"JPEG progressive", "cjpeg -progressive {in}", s.colour, "djpeg -pnm {}"},
        {"JPEG grey", "cjpeg -grayscale {in}", s.colour, "djpeg -pnm {}"},
        {"GIF87", "convert {in} -colors 256 GIF87:-", s.colour, "convert {} ppm:-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = TempPath("encoded.bin");
        std::string encode = c.encode;
        // Only the first {in} is replaced, and each command must contain one: without it find
        // gives npos and replace throws std::out_of_range.
        encode.replace(encode.find("{in}"), 4, c.input);
        // In a pipeline the redirections belong to the last command, so the file receives the
        // finished encoding and not an intermediate picture.
        ASSERT_EQ(RunCommand(encode + " > " + file + " 2>/dev/null"), 0);
        RgbImage ours, theirs;
        ASSERT_EQ(DecodeWithTool(TESSALY_TOPNM " {}", file, &ours), 0);
        // The reference reads the same encoded file instead of the source. Exact equality can
        // therefore be asked even where encoding loses detail, as with JPEG, dithering or the 256
        // colours of GIF.
        ASSERT_EQ(DecodeWithTool(c.reference, file, &theirs), 0);
        // Equal rgb vectors prove the same bytes but not the same shape, so the dimensions are
        // checked separately.
        EXPECT_EQ(ours.width, 97);
        EXPECT_EQ(ours.height, 61);
        EXPECT_TRUE(ours.rgb == theirs.rgb);
    }
}

// The viewer's true-colour road for the 24-bit picture of each format.
TEST(Formats, TrueColourPicturesOfEveryFormatAreShownInColour) {
    for (const char *tool : {"convert", "ppmtobmp", "pnmtosgi", "pnmtorle", "pamtotga", "cjpeg"})
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " is not installed");
    const Source &s = Pictures();
    // Unlike the table above, these commands have no placeholder: the source path is appended, so
    // it must be valid as the last argument.
    struct Case {
        const char *name, *encode;
    } cases[] = {
        {"BMP", "ppmtobmp -bpp 24"},
        {"Targa", "pamtotga -rgb -norle -name ''"},
        {"PPM", "cat"},
        {"IRIS", "pnmtosgi -rle"},
        {"RLE", "pnmtorle"},
        {"JPEG", "cjpeg -quality 95"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = TempPath("tc.bin");
        ASSERT_EQ(
            RunCommand(std::string(c.encode) + " " + s.colour + " > " + file + " 2>/dev/null"), 0);
        RgbImage expected;
        // JPEG does not give the source back exactly, so djpeg's reading of the file is the
        // standard; the other encodings are lossless and must show the source itself.
        if (std::string(c.name) == "JPEG")
            ASSERT_EQ(DecodeWithTool("djpeg -pnm {}", file, &expected), 0);
        else
            expected = s.image;

        std::string shot = TempPath("shot.ppm"), reduced = TempPath("reduced.ppm");
        // Ends in "shot:" so that the path of the screen picture can follow directly; the test
        // reads the picture back from there.
        std::string run = "env TESSALY_DISPLAY=none TESSALY_KEYS=shot:";
        ASSERT_EQ(RunCommand(run + shot + " " TESSALY_BINARY " " + file + " </dev/null >/dev/null"),
                  0);
        RgbImage screen;
        ASSERT_TRUE(ParseNetpbm(ReadFileBytes(shot), &screen));
        // Must stop the test on failure, because the loop below takes 640 * 3 bytes as the length
        // of a screen row.
        ASSERT_EQ(screen.width, 640); // mode 15
        // Counts differing colour components in the top left 97 x 61 pixels, where the picture is
        // expected. Red of pixel x = 2, y = 1 is byte 1926 of the screen and byte 297 of the
        // picture. The rest of the screen is not compared.
        int wrong = 0;
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97 * 3; ++x)
                wrong += screen.rgb[y * 640 * 3 + x] != expected.rgb[y * 97 * 3 + x];
        EXPECT_EQ(wrong, 0);

        // Without true colour: reduced to 256 colours in the 640 x 480 mode.
        std::string output;
        ASSERT_EQ(
            RunCommand("env TESSALY_ADAPTER=svga-256 TESSALY_DISPLAY=none TESSALY_KEYS=shot:" +
                           reduced + " " TESSALY_BINARY " " + file + " </dev/null",
                       &output),
            0);
        // Searched for instead of compared whole, since the JPEG case also prints its decoding
        // message.
        EXPECT_NE(output.find("Converting from 24bit to 8bit for your display.\n"),
                  std::string::npos);
        RgbImage small;
        ASSERT_TRUE(ParseNetpbm(ReadFileBytes(reduced), &small));
        EXPECT_EQ(small.width, 640);
        double error = 0;
        // Sums absolute differences over 61 * 97 * 3 = 17,751 components, so the limit of 10 on
        // the mean allows a sum just under 177,510. The bytes become int before the subtraction,
        // so a negative difference does not wrap.
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97 * 3; ++x)
                error += std::abs(small.rgb[y * 640 * 3 + x] - expected.rgb[y * 97 * 3 + x]);
        EXPECT_LT(error / (61 * 97 * 3), 10.0); // a close 256-colour rendering
    }
}

// Colour JPEG pictures choose the 24-bit mode by size and show djpeg's colours.
TEST(Formats, JpegModesBySize) {
    for (const char *tool : {"convert", "cjpeg", "djpeg"})
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " is not installed");
    // Every picture has exactly the size of the screen mode expected for it, so no border
    // surrounds it.
    struct Case {
        const char *size;
        // A std::string, so that the == further down compares the text and not pointers.
        std::string adapter;
        int screenWidth;
    } cases[] = {
        {"640x480", "svga", 640}, {"800x600", "svga", 800}, {"1024x768", "svga-256", 1024}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        std::string jpeg = TempPath("sized.jpg"), shot = TempPath("shot.ppm");
        ASSERT_EQ(RunCommand(std::string("convert rose: -resize ") + c.size +
                             "\\! -depth 8 ppm:- | cjpeg > " + jpeg),
                  0);
        std::string output;
        ASSERT_EQ(RunCommand("env TESSALY_ADAPTER=" + c.adapter +
                                 " TESSALY_DISPLAY=none TESSALY_KEYS=shot:" + shot +
                                 " " TESSALY_BINARY " " + jpeg + " </dev/null",
                             &output),
                  0);
        RgbImage screen, expected;
        ASSERT_TRUE(ParseNetpbm(ReadFileBytes(shot), &screen));
        EXPECT_EQ(screen.width, c.screenWidth);
        if (c.adapter == "svga") {
            // The whole output is compared, which also proves that no conversion to 8 bits was
            // announced.
            EXPECT_EQ(output, "Decoding JPG file. This might take a while.\n");
            ASSERT_EQ(DecodeWithTool("djpeg -pnm {}", jpeg, &expected), 0);
            // The picture fills the screen, so both buffers can be compared whole, without the row
            // offsets the smaller pictures need.
            EXPECT_TRUE(screen.rgb == expected.rgb);
        } else {
            // With 256 colours only the messages and the screen width are checked here; closeness
            // of the reduced colours is measured in the test before.
            EXPECT_EQ(output, "Decoding JPG file. This might take a while.\n"
                              "Converting from 24bit to 8bit for your display.\n"
                              "This takes even longer time!!\n");
        }
    }
}

} // namespace
