// The viewer: the command line, the first mode, the view loop's keys, and
// whole runs of the real program through the `none` display.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "platform/card/adapter.h"
#include "platform/card/scan_out.h"
#include "screen/catalogue.h"
#include "screen/modes.h"
#include "tests/support/dac_levels.h"
#include "tests/support/gif_writer.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"
#include "viewer/program.h"
#include "viewer/redraw.h"
#include "viewer/startup.h"
#include "viewer/view_loop.h"
#include "viewer/view_state.h"
#include "viewer/window_title.h"

namespace {

// Reading skips leading spaces, takes an optional sign and stops at the first character that is no
// digit, so "1024x" gives 1024. Text with no number in front gives 0, and a number too large for
// 32 bits is held at INT32_MAX instead of wrapping.
TEST(CommandLine, ResolutionReadsLikeStringToInteger) {
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {{"800", 800}, {"1024x", 1024},           {"abc", 0}, {"-5", -5}, {"  +640", 640},
                 {"", 0},      {"99999999999", INT32_MAX}};
    for (const Case &c : cases)
        EXPECT_EQ(ParseResolution(c.text), c.value) << c.text;
}

// The window's title: the file's own name, escaped as in messages, then the
// picture's size and the mode's, with its colours.
TEST(StartUp, TheWindowTitleSaysWhatIsShownAndHow) {
    // Depths of 8 and 16 bits are written as their number of colours, 256 and 65536, while 24 bits
    // becomes "true colour". The animation mark comes last, after the colours.
    const struct {
        const char *name;
        int32_t width, height, modeWidth, modeHeight;
        uint32_t bits;
        bool animation;
        const char *title;
    } cases[] = {
        {"mosaic.gif", 840, 640, 1024, 768, 8, false,
         "mosaic.gif \u2014 840 \u00d7 640 \u2014 1024 \u00d7 768, 256 colours"},
        {"/home/someone/Pictures/sunset.jpg", 800, 500, 800, 600, 24, false,
         "sunset.jpg \u2014 800 \u00d7 500 \u2014 800 \u00d7 600, true colour"},
        {"bounce.fli", 320, 200, 320, 200, 8, true,
         "bounce.fli \u2014 320 \u00d7 200 \u2014 320 \u00d7 200, 256 colours, animation"},
        {"x.bmp", 1, 1, 1024, 768, 16, false,
         "x.bmp \u2014 1 \u00d7 1 \u2014 1024 \u00d7 768, 65536 colours"},
        // Controls, a byte that is no UTF-8 and a backslash are written out;
        // a well-formed accented letter stays.
        {"dir/\x1b]0;owned\x07\xff\\caf\xc3\xa9.gif", 2, 3, 640, 480, 8, false,
         "\\x1b]0;owned\\x07\\xff\\\\caf\xc3\xa9.gif \u2014 2 \u00d7 3 \u2014 640 \u00d7 480, 256 "
         "colours"},
        // Before a mode is set: the name alone; a name ending in a slash
        // keeps it whole.
        {"a/b.gif", 10, 10, 0, 0, 0, false, "b.gif"},
        {"folder/", 0, 0, 0, 0, 0, false, "folder/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            WindowTitle(c.name, c.width, c.height, c.modeWidth, c.modeHeight, c.bits, c.animation),
            c.title)
            << c.name;
}

// The choice climbs from the first mode of its kind while the picture is larger in either
// direction and the mode's width is still below the limit. So 100 x 601 goes past 800 x 600 to
// mode 10 for one row too many, and 1000 x 700 under limit 700 still lands on mode 8, 800 wide,
// because 640 was below 700. Limit 0 stays at the first mode.
TEST(StartUp, FirstModeFollowsPictureSizeAndLimit) {
    struct Case {
        int32_t width, height, limit;
        bool trueColour;
        int32_t mode;
    } cases[] = {
        {640, 480, 1280, false, 6},    {641, 100, 1280, false, 8},   {1280, 1024, 1280, false, 12},
        {1280, 1024, 1024, false, 10}, {1000, 700, 700, false, 8},   {1000, 700, 640, false, 6},
        {100, 601, 1280, false, 10},   {2000, 10, 0, false, 6},      {640, 480, 1280, true, 15},
        {800, 600, 1280, true, 18},    {4000, 4000, 1280, true, 18}, {800, 600, 640, true, 15},
    };
    // The starting mode is passed in: 15 begins the 24-bit climb and 6 the 256-colour one. True
    // colour has no step above 18, so even 4000 x 4000 ends there.
    for (const Case &c : cases)
        EXPECT_EQ(ChooseFirstMode(c.trueColour ? 15 : 6, c.width, c.height, c.limit, c.trueColour),
                  c.mode)
            << c.width << "x" << c.height << " limit " << c.limit;
}

// The view loop's keys over a picture in the 640 x 480 mode.
class ViewKeys : public ::testing::Test {
  protected:
    PicInfo picture;
    ViewState view;
    // Puts the shared adapter and screen globals into a known 640 x 480 state, then gives the
    // fixture a picture of one byte a pixel and a fresh view at pan (0, 0). Call it first in a
    // test, before any key, since the handler works on all of these.
    void Show(int width, int height) {
        // An adapter named in the tester's own environment would otherwise decide which modes
        // exist, so it is removed before the reset.
        unsetenv("TESSALY_ADAPTER");
        AdapterReset();
        CurrentMode = 6;
        ASSERT_EQ(SetMode(6), 0);
        OpenScreenDevice();
        ScreenBase = GetScreenPointer();
        // One factor is widened before multiplying, so the product is worked out in size_t and not
        // in int.
        const size_t size = static_cast<size_t>(width) * height;
        picture.pixels = NewPicture(size);
        ASSERT_TRUE(picture.pixels);
        memset(picture.pixels.get(), 1, size);
        picture.width = width;
        picture.height = height;
        view = ViewState{};
    }
    // Passes one key to the handler and hands back its answer: true after + and -, false after
    // Escape. The effects are read from `view` and from the globals CurrentMode and ScreenWidth.
    bool Key(uint8_t key) { return HandleViewKey(key, picture, &view); }
    // The adapter outlives each test, so a clock installed by one must be taken out again, or
    // later tests would run on it.
    void TearDown() override { Adapter.clockNanoseconds = nullptr; }
};

// An 800 x 600 picture in 640 x 480 overhangs by 160 columns and 120 rows. A step is 5, and Right
// is refused when it would land on the edge itself, so stepping ends at 155 and only End gets to
// 160.
TEST_F(ViewKeys, RightStepsStopShortOfTheEdgeAndEndReachesIt) {
    Show(800, 600);
    std::vector<int32_t> seen;
    // Forty steps would cover 200 columns, more than the overhang of 160, so the stop is certain
    // to be met.
    for (int i = 0; i < 40; ++i) {
        // 0x4D is the cursor code for Right and also the letter M in ASCII, just as 0x50 is both
        // Down and P. The handler gets a single byte and cannot tell the two apart.
        Key(0x4D);
        seen.push_back(view.panX);
    }
    EXPECT_EQ(seen[0], 5);
    EXPECT_EQ(seen.back(), 155);
    Key(0x4F); // End
    EXPECT_EQ(view.panX, 160);
    EXPECT_EQ(view.panY, 120);
    Key(0x4B);
    EXPECT_EQ(view.panX, 155);
    // From 155, 31 steps reach 0; the other nine must leave the pan there and not take it below
    // zero.
    for (int i = 0; i < 40; ++i)
        Key(0x4B);
    EXPECT_EQ(view.panX, 0);
    Key('P'); // at the bottom already: no step down
    EXPECT_EQ(view.panY, 120);
    Key(0x47); // Home
    Key('P');  // the letter acts as Down
    EXPECT_EQ(view.panY, 5);
}

// The overhang is 3, less than one step of 5. Right therefore never moves, End goes to 3, and Left
// from there is held at 0 instead of reaching -2.
TEST_F(ViewKeys, NarrowOverhangOnlyReachableByEnd) {
    Show(643, 480);
    Key(0x4D);
    EXPECT_EQ(view.panX, 0);
    Key(0x4F);
    EXPECT_EQ(view.panX, 3);
    Key(0x4B);
    EXPECT_EQ(view.panX, 0);
}

TEST_F(ViewKeys, PlusAndMinusFollowTheStepRules) {
    Show(320, 200);
    // The limit equals the width of the mode in force, so + must keep mode 6. It still clears the
    // pan, which is why panX was given a value first.
    view.maxResolution = 640;
    view.panX = 3;
    Key('+');
    EXPECT_EQ(CurrentMode, 6);
    EXPECT_EQ(view.panX, 0);
    view.maxResolution = 700; // compared for inequality, not order
    Key('+');
    EXPECT_EQ(CurrentMode, 8);
    Key('+');
    // With 700 equal to no mode's width, nothing holds the climb: 640, 800, 1024, then 1280 wide,
    // which is mode 12. A further + has nowhere to go and leaves the mode alone.
    Key('+');
    EXPECT_EQ(CurrentMode, 12);
    Key('+');
    EXPECT_EQ(CurrentMode, 12);
    Key('-');
    EXPECT_EQ(CurrentMode, 10);
    EXPECT_EQ(ScreenWidth, 1024);
    // 27 is Escape, the key to which the handler answers false.
    EXPECT_FALSE(Key(27));
}

// `+` and `-` from every mode of the catalogue (and from indices outside
// it) under limits that hold a step and limits that do not: they climb the
// 256-colour modes 640, 800, 1024, 1280 wide and the 24-bit ones 640 and 800
// wide; `+` stops where the limit equals the width of the mode in force, `-`
// never; from any other mode nothing changes. Both keys reset the pan.
TEST_F(ViewKeys, PlusAndMinusFromEveryModeUnderEveryKindOfLimit) {
    // Neighbours in a list are one key press apart, and the two lists never join: no number of
    // presses leads from 256 colours to 24 bits or back.
    const std::vector<std::vector<int32_t>> ladders = {
        {Mode640x480x256, Mode800x600x256, Mode1024x768x256, Mode1280x1024x256},
        {Mode640x480x16M, Mode800x600x16M}};
    // A second, independent statement of the rule to hold the handler against: find the mode in a
    // ladder, then go one place up or down unless the end or the limit prevents it. A mode on
    // neither ladder is returned unchanged.
    auto expectedAfter = [&](int32_t mode, char key, int32_t limit) {
        for (const std::vector<int32_t> &ladder : ladders)
            for (size_t i = 0; i < ladder.size(); ++i) {
                if (ladder[i] != mode) continue;
                if (key == '-') return i > 0 ? ladder[i - 1] : mode;
                // The catalogue is indexed only after the mode was found in a ladder, so the
                // out-of-range indices the loop also tries never get here.
                const bool held = limit == ModeCatalogue[mode].xResolution;
                return i + 1 < ladder.size() && !held ? ladder[i + 1] : mode;
            }
        return mode;
    };
    // The first four are widths of ladder modes and can equal the width in force. The other seven
    // match no ladder mode, whether zero, negative, between two widths or beyond the largest, and
    // so must not hold a step.
    const int32_t limits[] = {640, 800, 1024, 1280, 0, -640, 320, 700, 1023, 1281, INT32_MAX};
    Show(8, 8);
    // A card clock 0.5 ms on at every look: each switch's wait for the
    // retrace ends at once.
    Adapter.clockNanoseconds = [] {
        // The count is static because the lambda captures nothing; it has to survive between calls
        // for time to move on.
        static int64_t nanoseconds = 0;
        return nanoseconds += 500'000;
    };
    // A small picture that every mode can draw, in three bytes a pixel.
    picture.pixels = NewPicture(8 * 8 * 3);
    ASSERT_TRUE(picture.pixels);
    int switches = 0;
    // The range runs one past the catalogue at both ends, so -1 and ModeCount are pressed too and
    // must come through unchanged.
    for (int32_t mode = -1; mode <= ModeCount; ++mode)
        for (int32_t limit : limits)
            for (char key : {'+', '-'}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " limit " << limit << " " << key);
                // Only the index is assigned and no mode is set, so the screen may still be in the
                // mode of an earlier round.
                CurrentMode = mode;
                view = ViewState{};
                view.maxResolution = limit;
                // The pan starts away from zero, so that a key which changes no mode is still seen
                // to reset it.
                view.panX = view.panY = 3;
                EXPECT_TRUE(Key(static_cast<uint8_t>(key)));
                const int32_t expected = expectedAfter(mode, key, limit);
                EXPECT_EQ(CurrentMode, expected);
                EXPECT_EQ(view.panX, 0);
                EXPECT_EQ(view.panY, 0);
                // ScreenWidth is compared only after a real step. Without one, it still belongs to
                // whichever mode was last set, not to the index assigned above.
                if (expected != mode) {
                    EXPECT_EQ(ScreenWidth, ModeCatalogue[expected].xResolution);
                    ++switches;
                }
            }
    // The ladders hold 3 + 1 steps up and as many down, 8 in all, each tried under 11 limits: 88.
    // Limit 640 holds the step up from both 640-wide modes, 800 and 1024 hold one each, and 1280
    // holds none as its mode is the top, leaving 84.
    EXPECT_EQ(switches, 8 * 11 - 4); // each step under every limit but the one that holds it
}

TEST_F(ViewKeys, RedrawShowsTheWindowAtThePanPosition) {
    Show(1000, 700);
    uint8_t *pixels = picture.pixels.get();
    // A period of 253 divides neither the picture's row of 1000 nor the screen's of 640, so a
    // window shifted by a row or read with the wrong row length would not match.
    for (size_t i = 0; i < 1000 * 700; ++i)
        pixels[i] = static_cast<uint8_t>(i % 253);
    // The window covers columns 200 to 839 and rows 100 to 579, wholly inside the 1000 x 700
    // picture.
    view.panX = 200;
    view.panY = 100;
    RedrawPicture(picture, view);
    // The comparison reads the card's own memory, so what was drawn through the window has to be
    // flushed there first.
    AdapterFlushWindow();
    // Screen row 0 must equal the picture from byte 100 * 1000 + 200 = 100200 on; row 479, the
    // last, comes from picture row 579.
    for (int row : {0, 1, 479})
        EXPECT_EQ(0,
                  memcmp(&Adapter.videoMemory[row * 640], &pixels[(row + 100) * 1000 + 200], 640))
            << row;
}

// ---- whole runs of the program -------------------------------------------

struct ProgramRun {
    int status;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs the real binary through the shell with no display and no terminal input. Both strings are
// pasted in unquoted: `environment` is a list of NAME=value pairs split by spaces, and `arguments`
// may hold a file and a limit. An empty limit leaves just a trailing space, which the shell drops.
ProgramRun RunViewer(const std::string &arguments, const std::string &environment = "") {
    ProgramRun run;
    const std::string errorsPath = TempPath("viewer-stderr.txt");
    // RunCommand hands back one stream, standard output, so standard error goes to a file that is
    // read once the program has ended. This keeps the two apart for tests that check which message
    // went where.
    run.status = RunCommand("env TESSALY_DISPLAY=none " + environment + " " TESSALY_BINARY " " +
                                arguments + " </dev/null 2>" + errorsPath,
                            &run.output);
    const std::vector<uint8_t> errors = ReadFileBytes(errorsPath);
    run.errors.assign(errors.begin(), errors.end());
    return run;
}

// Reads a snapshot as rows of three bytes a pixel, so pixel (x, y) starts at (y * width + x) * 3,
// the index used throughout the tests below.
RgbImage Shot(const std::string &path) {
    RgbImage image;
    ParseNetpbm(ReadFileBytes(path), &image);
    return image;
}

TEST(Program, UsageScreenForNoArgumentOrHelp) {
    for (const char *args : {"", "?", "/?", "-?", "--help"}) {
        ProgramRun run = RunViewer(args);
        EXPECT_EQ(run.status, 0) << args;
        EXPECT_NE(run.output.find("Syntax: Tessaly filename [maxresolution]\n"), std::string::npos);
        // Nobody is at a terminal to press a key: no prompt, no wait.
        EXPECT_EQ(run.output.find("Press enter to continue."), std::string::npos);
    }
}

TEST(Program, UnreadableOrUnknownFilesEndWithFailure) {
    std::string unknown = TempFileOf(BytesOf("hello, world"));
    for (const std::string &file : {unknown, std::string("/nonexistent/x.bmp")}) {
        ProgramRun run = RunViewer(file);
        EXPECT_EQ(run.status, 255) << file;
        EXPECT_EQ(run.output, "") << file;
        // Searching backwards from position 0 can match only at the very start, so this checks a
        // prefix and leaves the reason after the file's name open.
        EXPECT_EQ(run.errors.rfind("tessaly: " + file + ": ", 0), 0u) << run.errors;
    }
    // A name of 300 letters, longer than common file systems allow, must end in the same failure
    // status and not in a crash.
    EXPECT_EQ(RunViewer(std::string(300, 'a')).status, 255);
}

TEST(Program, GifRoadMessages) {
    // The file is nothing but the six-byte signature. The general message goes to standard output;
    // the one naming the file and the signature goes to standard error.
    std::string gif89 = TempFileOf(BytesOf("GIF89a"));
    ProgramRun run = RunViewer(gif89);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, "This is not a GIF file.\n");
    EXPECT_EQ(run.errors,
              "tessaly: " + gif89 + ": a kind of picture Tessaly does not read: GIF89a\n");
}

TEST(Program, ShowsAGifInTheModeItsSizeChooses) {
    struct Case {
        int width, height;
        std::string limit;
        int screenWidth, screenHeight;
    } cases[] = {{640, 480, "", 640, 480},
                 {641, 100, "", 800, 600},
                 {1280, 1024, "", 1280, 1024},
                 {1280, 1024, "1024", 1024, 768}};
    // The snapshot's size shows which mode was chosen: 641 x 100 is one column too wide for 640
    // and gets 800 x 600, and the limit 1024 keeps the 1280 x 1024 picture in 1024 x 768.
    for (const Case &c : cases) {
        std::string gif = WritePatternGif(c.width, c.height);
        std::string shot = TempPath("shot.ppm");
        ProgramRun run = RunViewer(gif + " " + c.limit, "TESSALY_KEYS=shot:" + shot);
        EXPECT_EQ(run.status, 0);
        RgbImage image = Shot(shot);
        ASSERT_EQ(image.width, c.screenWidth);
        ASSERT_EQ(image.height, c.screenHeight);
        // Pixels through the palette, 6 bits widened back to 8.
        const std::vector<uint8_t> palette = PatternPalette();
        for (auto [x, y] : {std::pair{0, 0}, {17, 5}, {c.width - 1, c.height - 1}}) {
            // Under the limit of 1024 the picture's last corner, (1279, 1023), lies off the screen
            // and has no pixel in the snapshot.
            if (x >= image.width || y >= image.height) continue;
            uint8_t index = PatternPixel(x, y);
            for (int k = 0; k < 3; ++k) {
                // The cut to 6 bits makes 252 to 255 all 63, so the snapshot is compared with the
                // widened level and not with the palette's own byte.
                uint8_t v = palette[index * 3 + k] >> 2;
                EXPECT_EQ(image.rgb[(y * image.width + x) * 3 + k], DacLevel(v)) << x << "," << y;
            }
        }
    }
}

TEST(Program, FallsBackToSmallerModesAndStopsThere) {
    // One byte a pixel, 640 x 480 takes 307200 bytes and fits in 320 KB (327680); 800 x 600 takes
    // 480000 and does not.
    std::string gif = WritePatternGif(1024, 768);
    std::string before = TempPath("before.ppm"), after = TempPath("after.ppm");
    // 320 KB holds 640 x 480 x 256 but neither 800 x 600 nor 1024 x 768.
    ProgramRun run =
        RunViewer(gif, "TESSALY_VRAM_KB=320 TESSALY_KEYS=shot:" + before + ",+,shot:" + after);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Shot(before).width, 640);
    EXPECT_EQ(Shot(after).width, 640); // the limit became 640: no step up

    // 256 KB is 262144 bytes, less than the 307200 of the smallest 256-colour mode tried, so there
    // is nothing left to fall back to and the run fails.
    run = RunViewer(gif, "TESSALY_VRAM_KB=256");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, "Install a SVGA driver before running this program!");
}

TEST(Program, PanningAndResolutionKeys) {
    std::string gif = WritePatternGif(800, 600);
    std::string a = TempPath("a.ppm"), b = TempPath("b.ppm"), c = TempPath("c.ppm");
    // One run takes three snapshots: after End at (160, 120), after Home and one step each way at
    // (5, 5), and after + and -. The limit equals the width 640 and no smaller mode exists, so
    // those last two keys change only the pan.
    ProgramRun run = RunViewer(gif + " 640", "TESSALY_KEYS=end,shot:" + a +
                                                 ",home,right,down,shot:" + b + ",+,-,shot:" + c);
    EXPECT_EQ(run.status, 0);
    RgbImage endShot = Shot(a), panned = Shot(b), reset = Shot(c);
    ASSERT_EQ(endShot.width, 640);
    const std::vector<uint8_t> palette = PatternPalette();
    auto red = [&](const RgbImage &img, int x, int y) { return img.rgb[(y * img.width + x) * 3]; };
    auto expectedRed = [&](int px, int py) {
        return DacLevel(palette[PatternPixel(px, py) * 3] >> 2);
    };
    EXPECT_EQ(red(endShot, 0, 0), expectedRed(160, 120));
    EXPECT_EQ(red(panned, 0, 0), expectedRed(5, 5));
    EXPECT_EQ(red(reset, 10, 10), expectedRed(10, 10)); // +/- reset the position
}

} // namespace

namespace {

TEST(Topnm, WritesTheGifThroughItsFullColourTable) {
    REQUIRE_OR_SKIP(HaveTool("convert"), "ImageMagick is not installed");
    std::string gif = WritePatternGif(37, 21);
    RgbImage ours, theirs;
    ASSERT_EQ(DecodeWithTool(TESSALY_TOPNM " {}", gif, &ours), 0);
    ASSERT_TRUE(DecodeWithImageMagick(gif, &theirs));
    EXPECT_EQ(ours.width, 37);
    EXPECT_EQ(ours.height, 21);
    // The converter keeps all 8 bits of the palette, unlike the viewer's snapshots with their 6,
    // so the bytes must agree exactly with ImageMagick's.
    EXPECT_EQ(ours.rgb, theirs.rgb);
}

TEST(Topnm, RefusesWhatIsNotAPictureWithOneLine) {
    std::string text = TempFileOf(BytesOf("just some text"));
    std::string out;
    // Standard error is joined to the output so that the count of line ends below covers both
    // streams.
    EXPECT_NE(RunCommand(std::string(TESSALY_TOPNM) + " " + text + " 2>&1", &out), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_NE(RunCommand(std::string(TESSALY_TOPNM) + " /nonexistent 2>/dev/null", &out), 0);
}

} // namespace

namespace {

// A P6 picture whose pixel (x, y) is (x mod 256, y mod 256, (x + y) mod 256).
std::string WriteColourPpm(int width, int height) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The casts keep the low 8 bits: at (300, 200) the bytes are 44, 200 and 244, the last
            // from 500.
            bytes.push_back(static_cast<uint8_t>(x));
            bytes.push_back(static_cast<uint8_t>(y));
            bytes.push_back(static_cast<uint8_t>(x + y));
        }
    return TempFileOf(bytes, "colour.ppm");
}

TEST(TrueColourRoad, ShownInTheTwentyFourBitModes) {
    std::string ppm = WriteColourPpm(800, 600);
    std::string shot = TempPath("tc.ppm");
    // The picture fills the mode exactly, so Right finds no overhang and the snapshot must still
    // begin at picture pixel (0, 0).
    ProgramRun run = RunViewer(ppm, "TESSALY_KEYS=right,shot:" + shot);
    EXPECT_EQ(run.status, 0);
    RgbImage image = Shot(shot);
    ASSERT_EQ(image.width, 800); // mode 18
    for (auto [x, y] : {std::pair{0, 0}, {300, 200}, {799, 599}}) {
        // No palette lies between here, so the bytes must equal the file's with no cut to 6 bits.
        const uint8_t *p = &image.rgb[(y * 800 + x) * 3];
        EXPECT_EQ(p[0], x % 256);
        EXPECT_EQ(p[1], y % 256);
        EXPECT_EQ(p[2], (x + y) % 256);
    }
}

TEST(TrueColourRoad, FallsBackTo640AndKeepsTheLimit) {
    // At three bytes a pixel, 640 x 480 needs 921600 bytes of the 1048576 there are, and 800 x 600
    // needs 1440000. After the fallback the limit is 640, so + is held.
    std::string ppm = WriteColourPpm(800, 600);
    std::string a = TempPath("a.ppm"), b = TempPath("b.ppm");
    // 1 MB holds 640 x 480 x 24 bits but not 800 x 600 x 24 bits.
    ProgramRun run = RunViewer(ppm, "TESSALY_VRAM_KB=1024 TESSALY_KEYS=shot:" + a + ",+,shot:" + b);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Shot(a).width, 640);
    EXPECT_EQ(Shot(b).width, 640);
    RgbImage image = Shot(b);
    EXPECT_EQ(image.rgb[(10 * 640 + 20) * 3 + 2], 30); // blue = x + y, in true colour
}

TEST(TrueColourRoad, ReducedToTheColoursOfAnAdapterWithoutTrueColour) {
    std::string ppm = WriteColourPpm(1024, 768);
    std::string shot = TempPath("r.ppm");
    ProgramRun run = RunViewer(ppm, "TESSALY_ADAPTER=svga-256 TESSALY_KEYS=shot:" + shot);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Converting from 24bit to 8bit for your display.\n"
                          "This takes even longer time!!\n");
    RgbImage image = Shot(shot);
    ASSERT_EQ(image.width, 1024); // then the 256-colour rules: mode 10
    // Dithered to 256 colours: close to the source on average.
    double error = 0;
    // Dithering may put a single pixel well off its source, so the red error is averaged over all
    // 786432 pixels and must stay under 12 levels of 256.
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            error += std::abs(image.rgb[(y * 1024 + x) * 3] - x % 256);
    EXPECT_LT(error / (1024 * 768), 12.0);
}

TEST(TrueColourRoad, JpegMessagesAndGreyscaleOnThe256ColourRoad) {
    REQUIRE_OR_SKIP(HaveTool("cjpeg"), "cjpeg is not installed");
    std::string ppm = WriteColourPpm(320, 200);
    std::string jpeg = TempPath("grey.jpg"), shot = TempPath("g.ppm");
    ASSERT_EQ(RunCommand("cjpeg -grayscale " + ppm + " > " + jpeg), 0);
    ProgramRun run = RunViewer(jpeg, "TESSALY_KEYS=shot:" + shot);
    EXPECT_EQ(run.status, 0);
    // The decoding message stands alone: a greyscale JPEG is not announced as converted from 24
    // bits, as the colour picture in the test before is.
    EXPECT_EQ(run.output, "Decoding JPG file. This might take a while.\n");
    RgbImage image = Shot(shot);
    ASSERT_EQ(image.width, 640);
    const uint8_t *p = &image.rgb[(100 * 640 + 100) * 3];
    EXPECT_EQ(p[0], p[1]); // grey through grey maps
    EXPECT_EQ(p[1], p[2]);
}

TEST(Program, BitmapGetsABlackAndWhitePalette) {
    std::vector<uint8_t> pbm = BytesOf("P1\n4 2\n1 0 1 0\n0 1 0 1\n");
    std::string path = TempFileOf(pbm), shot = TempPath("bw.ppm");
    ProgramRun run = RunViewer(path, "TESSALY_KEYS=shot:" + shot);
    EXPECT_EQ(run.status, 0);
    RgbImage image = Shot(shot);
    ASSERT_EQ(image.width, 640);
    // All eight pixels go into a set, which must hold both extremes and nothing between. Which bit
    // value turns out black is not checked here.
    std::set<int> values;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            values.insert(image.rgb[(y * 640 + x) * 3]);
    EXPECT_EQ(values, (std::set<int>{0, 255}));
    EXPECT_NE(image.rgb[0], image.rgb[3]); // neighbours differ
}

} // namespace

namespace {

// Key scripts run by the real program; the snapshot at the end tells the
// mode (its width) and the pan position (the picture pixel at the corner).
TEST(Program, KeyScriptsEndAtTheExpectedPositionAndMode) {
    // The pans follow from steps of 5 and the overhang: "end,up,left" on 800 x 600 gives 160 - 5 =
    // 155 and 120 - 5 = 115. "-,-,+" without a limit goes from 800 to 640, stays there, and
    // returns to 800. A picture smaller than the screen never pans.
    struct Case {
        int width, height;
        std::string limit, keys;
        int screenWidth, panX, panY;
    } cases[] = {
        {643, 480, "640", "right", 640, 0, 0},
        {643, 480, "640", "end", 640, 3, 0},
        {643, 480, "640", "end,left", 640, 0, 0},
        {800, 600, "640", "right,right,down", 640, 10, 5},
        {800, 600, "640", "end,up,left", 640, 155, 115},
        {800, 600, "640", "end,home", 640, 0, 0},
        {800, 600, "640", "P,M", 640, 5, 5}, // the letters act as the cursor keys
        {800, 600, "640", "right,+", 640, 0, 0},
        {800, 600, "640", "right,down,-", 640, 0, 0}, // no smaller mode: - still resets the pan
        {800, 600, "", "-", 640, 0, 0},
        {800, 600, "", "-,-,+", 800, 0, 0},
        {1280, 1024, "", "+", 1280, 0, 0},
        {1280, 1024, "", "-,-,-,-", 640, 0, 0},
        {300, 200, "", "right,down,end", 640, 0, 0},
    };
    const std::vector<uint8_t> palette = PatternPalette();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.keys);
        std::string gif = WritePatternGif(c.width, c.height), shot = TempPath("keys.ppm");
        ProgramRun run = RunViewer(gif + " " + c.limit, "TESSALY_KEYS=" + c.keys + ",shot:" + shot);
        EXPECT_EQ(run.status, 0);
        RgbImage image = Shot(shot);
        ASSERT_EQ(image.width, c.screenWidth);
        // The second point, 7 across and 3 down, shows that the picture runs on correctly from the
        // corner in both directions.
        for (auto [x, y] : {std::pair{0, 0}, {7, 3}}) {
            uint8_t index = PatternPixel(x + c.panX, y + c.panY);
            EXPECT_EQ(image.rgb[(y * image.width + x) * 3], DacLevel(palette[index * 3] >> 2));
            EXPECT_EQ(image.rgb[(y * image.width + x) * 3 + 2],
                      DacLevel(palette[index * 3 + 2] >> 2));
        }
    }
}

// Escape as the only key ends the run as a success, with nothing on standard output.
TEST(Program, EscapeFirstEndsNormally) {
    std::string gif = WritePatternGif(100, 100);
    ProgramRun run = RunViewer(gif, "TESSALY_KEYS=esc");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
}

} // namespace
