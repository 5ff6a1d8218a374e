// The converter as a program: its output forms against independent decoders,
// its options, the reasons it gives, and what it lets reach a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loaders/terminal_text.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

// Runs the built converter as a child process through the shell and checks its exit status, its
// standard output and its standard error against what outside tools or fixed texts say they should
// be. The tests make their input files first, by tool pipelines or from literal bytes, then pass
// the quoted names to one helper, which gathers the three results in this struct. Tests that need
// outside tools are skipped where those are not installed. The statuses expected are 0 for
// success, 1 for a file that cannot be converted and 2 for a usage error. The last test calls the
// escaping function directly, without a process.
struct Ran {
    // Starts at a value that no test expects, so a run that was never made cannot pass for a
    // success.
    int status = -1;
    std::string out;  // standard output
    std::string errs; // standard error
};

// Runs the converter; `environment` holds settings for it (NAME=value ...).
Ran Topnm(const std::string &arguments, const std::string &environment = "") {
    Ran run;
    // The file is read back before this function returns, so the next run may write to the same
    // name.
    const std::string errs = TempPath("stderr.txt");
    // The arguments reach the shell unquoted, so "a b" becomes two words and callers must quote
    // file names themselves. env sets the variables for this child alone. Standard error takes its
    // own file because RunCommand hands back only standard output, and /dev/null gives a run
    // without a file name an empty input instead of a wait.
    run.status = RunCommand("env " + environment + " " + TESSALY_TOPNM + " " + arguments + " 2>" +
                                Quoted(errs) + " </dev/null",
                            &run.out);
    std::vector<uint8_t> bytes = ReadFileBytes(errs);
    run.errs.assign(bytes.begin(), bytes.end());
    return run;
}

// Each picture comes out in the narrowest form that holds it, pixel for
// pixel as the format's reference decoder gives it; --pam gives the same
// pixels as RGB.
TEST(TopnmForms, NarrowestFormEqualsTheReference) {
    for (const char *tool : {"ppmpat", "ppmtopgm", "pamditherbw", "convert", "cjpeg", "djpeg"})
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " is not installed");
    // The fixed seed gives the same picture on every run. The width of 61 is not a multiple of 8,
    // so a one-bit row takes 8 bytes and its last 3 bits are padding, which must not show up as
    // pixels.
    const std::string colour = MakeFile("ppmpat -camo -randomseed=4 61 37", "colour.ppm");
    const std::string grey = MakeFile("ppmtopgm " + Quoted(colour), "grey.pgm");
    const std::string bw =
        MakeFile("pamditherbw -threshold " + Quoted(grey) + " | pamtopnm", "bw.pbm");
    ASSERT_FALSE(colour.empty() || grey.empty() || bw.empty());
    // The 16-bit files are scaled up from 8-bit ones, which multiplies each sample by 257, so
    // scaling back to 255 loses nothing: 128 becomes 32896 and then 128 again.
    struct Case {
        const char *what;
        std::string file;
        // The second byte of the output: '4' for raw bitmap, '5' for raw grey, '6' for raw colour.
        char magic;
        std::string reference; // {} stands for the file
    } cases[] = {
        {"PBM", bw, '4', "pamtopnm {}"},
        {"one-bit BMP", MakeFile("convert " + Quoted(bw) + " -type bilevel BMP3:-", "bw.bmp"), '4',
         "bmptopnm {}"},
        {"two-colour GIF", MakeFile("convert " + Quoted(bw) + " GIF87:-", "bw.gif"), '4',
         "giftopnm {}"},
        {"PGM", grey, '5', "pamtopnm {}"},
        {"grey JPEG", MakeFile("cjpeg -grayscale " + Quoted(colour), "grey.jpg"), '5',
         "djpeg -pnm {}"},
        {"grey GIF", MakeFile("convert " + Quoted(grey) + " GIF87:-", "grey.gif"), '5',
         "giftopnm {}"},
        {"16-bit PGM", MakeFile("pamdepth 65535 " + Quoted(grey), "wide.pgm"), '5',
         "pamdepth 255 {}"},
        {"PPM", colour, '6', "pamtopnm {}"},
        {"colour JPEG", MakeFile("cjpeg " + Quoted(colour), "colour.jpg"), '6', "djpeg -pnm {}"},
        {"colour GIF", MakeFile("convert " + Quoted(colour) + " -colors 100 GIF87:-", "colour.gif"),
         '6', "giftopnm {}"},
        {"16-bit PPM", MakeFile("pamdepth 65535 " + Quoted(colour), "wide.ppm"), '6',
         "pamdepth 255 {}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The table's files are made before the loop, so one that could not be made shows up here,
        // under its case's name. An ASSERT ends the whole test, not just this case.
        ASSERT_FALSE(c.file.empty());
        RgbImage reference, ours, pam;
        // Both sides are turned into RGB, so bitmap, grey and colour outputs can all be compared
        // in the same way.
        ASSERT_TRUE(DecodeWithCommand(CommandOn(c.reference, c.file), &reference));

        Ran run = Topnm(Quoted(c.file));
        ASSERT_EQ(run.status, 0) << run.errs;
        // Guards the index into the output on the next line.
        ASSERT_GT(run.out.size(), 2u);
        EXPECT_EQ(run.out[1], c.magic);
        ASSERT_TRUE(ParseAnyNetpbm(std::vector<uint8_t>(run.out.begin(), run.out.end()), &ours));
        EXPECT_EQ(ours.width, reference.width);
        EXPECT_EQ(ours.height, reference.height);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the pixel bytes, 61 * 37 *
        // 3 = 6771 of them.
        EXPECT_TRUE(ours.rgb == reference.rgb);

        Ran asPam = Topnm("--pam " + Quoted(c.file));
        ASSERT_EQ(asPam.status, 0);
        // The header is expected byte for byte, and its depth is 3 even for the bitmap and grey
        // cases. If the output is shorter than the header, substr gives what there is and the
        // comparison fails without throwing.
        const std::string pamHead = "P7\nWIDTH " + std::to_string(reference.width) + "\nHEIGHT " +
                                    std::to_string(reference.height) +
                                    "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
        EXPECT_EQ(asPam.out.substr(0, pamHead.size()), pamHead);
        ASSERT_TRUE(ParseAnyNetpbm(std::vector<uint8_t>(asPam.out.begin(), asPam.out.end()), &pam));
        EXPECT_TRUE(pam.rgb == reference.rgb);
    }
}

// A picture larger than the output buffer goes out whole, in every form.
TEST(TopnmForms, LargePicturesGoOutWhole) {
    REQUIRE_OR_SKIP(HaveTool("ppmpat") && HaveTool("ppmtopgm"), "netpbm is not installed");
    // 1500 x 900 pixels make 4,050,000 bytes in colour and 1,350,000 in grey.
    const std::string colour = MakeFile("ppmpat -gingham2 1500 900", "large.ppm");
    const std::string grey = MakeFile("ppmtopgm " + Quoted(colour), "large.pgm");
    for (const std::string &file : {colour, grey}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> source = ReadFileBytes(file);
        Ran run = Topnm(Quoted(file));
        ASSERT_EQ(run.status, 0);
        // The sources are already 8-bit raw files in their narrowest form, so the output must
        // equal the input byte for byte, header included.
        EXPECT_TRUE(std::vector<uint8_t>(run.out.begin(), run.out.end()) == source);
        Ran pam = Topnm("--pam " + Quoted(file));
        const std::string head =
            "P7\nWIDTH 1500\nHEIGHT 900\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
        // The grey picture is widened to three samples a pixel too, so both files give 4,050,000
        // bytes of pixels after the 64-byte header. A lost last buffer would make the size too
        // small.
        EXPECT_EQ(pam.out.size(), 1500u * 900 * 3 + head.size());
    }
}

TEST(TopnmOptions, HelpVersionAndUsage) {
    struct Case {
        std::string arguments;
        int status;
        // These are only the beginnings of the two streams, so the rest of the usage text can
        // change freely. An empty one means that the stream must stay empty.
        std::string outStart, errStart;
    } cases[] = {
        {"--help", 0, "usage: tessaly-topnm [-v] [--pam] [FILE]\n", ""},
        {"-h", 0, "usage: tessaly-topnm [-v] [--pam] [FILE]\n", ""},
        {"--version", 0, "tessaly-topnm " TESSALY_VERSION "\n", ""},
        // No file: standard input, here empty.
        {"", 1, "", "tessaly-topnm: standard input: not a picture format Tessaly reads\n"},
        {"--bogus x", 2, "", "tessaly-topnm: unknown option --bogus\nusage:"},
        {"a b", 2, "", "tessaly-topnm: one file at a time\nusage:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        Ran run = Topnm(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
        // A prefix of length zero matches whatever was written, so emptiness needs this check of
        // its own.
        if (c.outStart.empty()) {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(run.errs.substr(0, c.errStart.size()), c.errStart);
        if (c.errStart.empty()) {
            EXPECT_EQ(run.errs, "");
        }
    }
    Ran help = Topnm("--help");
    EXPECT_NE(help.out.find("--pam"), std::string::npos);
    // After "--" a name that starts with a dash is a file.
    Ran dashed = Topnm("-- --help");
    EXPECT_EQ(dashed.status, 1);
    EXPECT_EQ(dashed.errs, "tessaly-topnm: --help: no such file\n");
}

// A file that cannot be converted gives one line: the name and why.
TEST(TopnmReasons, OneLineWithTheCause) {
    const std::string text = TempFileOf(BytesOf("hello"), "notes.txt");
    // The signature and a 7-byte screen descriptor for a 1x1 picture, with no image data after it:
    // the version in the signature is enough for the refusal.
    const std::string gif89 =
        TempFileOf({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "new.gif");
    const std::string pam = TempFileOf(BytesOf("P7\n"), "p.pam");
    // The height starts with a letter, so the signature is accepted and reading the header then
    // fails.
    const std::string garbage = TempFileOf(BytesOf("P2 1 x1 255\n0"), "garbage.pgm");
    // A PCX header with 4 bits per plane: refused with the loader's own text.
    std::vector<uint8_t> pcxBytes(128 + 8, 0);
    // The fields set are the PCX mark, version 5, run-length encoding, 4 bits per pixel, a right
    // edge of 1 and one plane. The other edges stay 0, so the picture is 1 - 0 + 1 = 2 pixels wide
    // and 1 high.
    pcxBytes[0] = 0x0A;
    pcxBytes[1] = 5;
    pcxBytes[2] = 1;
    pcxBytes[3] = 4;
    pcxBytes[8] = 1;
    pcxBytes[65] = 1;
    const std::string pcx = TempFileOf(pcxBytes, "flat.pcx");
    // Only the name is made; nothing may create this file.
    const std::string missing = TempPath("absent.bmp");
    const std::string directory = TempPath("folder");
    ASSERT_EQ(RunCommand("mkdir " + Quoted(directory)), 0);
    struct Case {
        std::string file, reason;
    } cases[] = {
        {missing, "no such file"},
        {directory, "a directory"},
        {text, "not a picture format Tessaly reads"},
        {gif89, "a kind of picture Tessaly does not read: GIF89a"},
        {pam, "not a picture format Tessaly reads"}, // P7 is not among the signatures
        {garbage, "damaged: Garbage characters in header."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Ran run = Topnm(Quoted(c.file));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The whole of standard error is compared, so a second line or a missing line end fails.
        // The name is expected as it stands, which holds only for paths without control characters
        // or backslashes, since those would be escaped.
        EXPECT_EQ(run.errs, "tessaly-topnm: " + c.file + ": " + c.reason + "\n");
    }
    // Kept out of the table because the reason is the loader's own wording: only the prefix and
    // the number of lines are checked.
    Ran refused = Topnm(Quoted(pcx));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "") << "the loader's message stays off the picture's stream";
    EXPECT_EQ(std::count(refused.errs.begin(), refused.errs.end(), '\n'), 1) << refused.errs;
    // 15 is the length of "tessaly-topnm: " and 2 that of the ": " after the name.
    EXPECT_EQ(refused.errs.substr(0, 15 + pcx.size() + 2), "tessaly-topnm: " + pcx + ": ");
}

// Targa greyscale and colour-mapped files written by netpbm, with and
// without run-length packets and identification fields, are refused by
// name.
TEST(TopnmReasons, TargaKindsNotReadAreNamed) {
    for (const char *tool : {"ppmpat", "ppmtopgm", "pamtotga"})
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " is not installed");
    const std::string colour = MakeFile("ppmpat -camo -randomseed=4 8 6", "colour.ppm");
    const std::string grey = MakeFile("ppmtopgm " + Quoted(colour), "grey.pgm");
    // Leaving out -norle gives run-length packets, which changes the image type byte in the
    // header, and -name puts text between the header and what follows it. The kind must be named
    // correctly in each form.
    struct Case {
        std::string options;
        // A reference to one of the two names above, which outlive the table.
        const std::string &source;
        const char *kind;
    } cases[] = {
        {"-mono -norle", grey, "Targa greyscale"},
        {"-mono -name=a-name-of-thirty-characters-long", grey, "Targa greyscale"},
        {"-cmap -norle", colour, "Targa colour-mapped"},
        {"-cmap -name=x", colour, "Targa colour-mapped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const std::string tga =
            MakeFile("pamtotga " + c.options + " " + Quoted(c.source) + " 2>/dev/null", "kind.tga");
        ASSERT_FALSE(tga.empty());
        Ran run = Topnm(Quoted(tga));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errs, "tessaly-topnm: " + tga +
                                ": a kind of picture Tessaly does not read: " + c.kind + "\n");
    }
}

// A conversion that succeeds says nothing on standard error; -v and
// --verbose describe the picture in tidy lines (one space between words,
// none at the end), the comment after them.
TEST(TopnmOptions, QuietUnlessVerbose) {
    for (const char *tool : {"ppmpat", "ppmtopgm", "cjpeg", "ppmtopcx"})
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " is not installed");
    const std::string colour = MakeFile("ppmpat -camo -randomseed=2 20 10", "colour.ppm");
    const std::string jpeg = MakeFile("cjpeg " + Quoted(colour), "colour.jpg");
    const std::string grey = MakeFile("ppmtopgm " + Quoted(colour) + " | cjpeg", "grey.jpg");
    const std::string pcx =
        MakeFile("ppmpat -g2 -randomseed=2 16 8 | ppmtopcx -8bit 2>/dev/null", "eight.pcx");
    struct Case {
        // Each text stops at the opening bracket; what comes after it is checked only for its
        // spacing.
        std::string file, description;
    } cases[] = {
        {jpeg, "20x10 Color JPEG.\nColor JPEG. ("},
        {grey, "20x10 Greyscale JPEG.\nGreyscale JPEG. ("},
        {pcx, "16x8 PCX.\nColor PCX, 1 plane, 8 bits per pixel. ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Ran quiet = Topnm(Quoted(c.file));
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.errs, "");
        EXPECT_FALSE(quiet.out.empty());
        for (const char *flag : {"-v", "--verbose"}) {
            Ran told = Topnm(std::string(flag) + " " + Quoted(c.file));
            EXPECT_EQ(told.status, 0);
            EXPECT_EQ(told.out, quiet.out) << "the picture is the same";
            // rfind with position 0 looks only at the start of the text, so this is a prefix test.
            EXPECT_EQ(told.errs.rfind(c.description, 0), 0u) << told.errs;
            EXPECT_EQ(told.errs.find("  "), std::string::npos) << told.errs;
            EXPECT_EQ(told.errs.find(" \n"), std::string::npos) << told.errs;
        }
    }
}

// A memory limit that cannot be read is a usage error naming the setting;
// the suffixes M and G are read, and the limit in force is the one said
// when a picture is past it.
TEST(TopnmOptions, MemorySettings) {
    // 2048 x 1024 grey pixels: 2 MB.
    std::vector<uint8_t> pgm = BytesOf("P5\n2048 1024\n255\n");
    // 2048 * 1024 is 2,097,152 bytes, exactly 2 MB, and the header adds 17. The file is therefore
    // just over 2 MB, is reported as 3 MB after rounding up, fits a limit of 3 and fails a limit
    // of 2.
    pgm.resize(pgm.size() + 2048 * 1024, 0x80);
    const std::string file = TempFileOf(pgm, "two-mb.pgm");
    // The JPEGMEM cases use this PGM file as well: a bad value is refused even when the picture is
    // not a JPEG. The two settings differ in unit and suffixes, so G is accepted for
    // TESSALY_MAX_MB and refused for JPEGMEM.
    struct Case {
        std::string setting;
        int status;
        std::string errStart;
    } cases[] = {
        {"TESSALY_MAX_MB=3", 0, ""},
        {"TESSALY_MAX_MB=3m", 0, ""},
        // The file itself, its header on top of the 2 MB of pixels, counts too.
        {"TESSALY_MAX_MB=2", 1,
         "tessaly-topnm: " + file +
             ": too large: the file holds 3 MB; the limit is 2 MB "
             "(TESSALY_MAX_MB)\n"},
        {"TESSALY_MAX_MB=1G", 0, ""},
        {"JPEGMEM=64M", 0, ""},
        {"JPEGMEM=", 0, ""},
        {"TESSALY_MAX_MB=1.5", 2,
         "tessaly-topnm: TESSALY_MAX_MB=1.5 is not a memory limit; use megabytes, such as 512, "
         "512M or 2G\n"},
        {"TESSALY_MAX_MB=0", 2, "tessaly-topnm: TESSALY_MAX_MB=0 is not a memory limit; "},
        {"TESSALY_MAX_MB=2T", 2, "tessaly-topnm: TESSALY_MAX_MB=2T is not a memory limit; "},
        {"JPEGMEM=-1", 2,
         "tessaly-topnm: JPEGMEM=-1 is not a memory limit; use thousands of bytes, such as 65536, "
         "or millions with M, such as 64M\n"},
        {"JPEGMEM=2G", 2, "tessaly-topnm: JPEGMEM=2G is not a memory limit; "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        Ran run = Topnm(Quoted(file), c.setting);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.errs.rfind(c.errStart, 0), 0u) << run.errs;
        if (c.status == 0) {
            // An 8-bit grey picture goes out in the form it came in, so its size does not change.
            EXPECT_EQ(run.out.size(), pgm.size()) << "the picture as it came";
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(std::count(run.errs.begin(), run.errs.end(), '\n'), 1) << run.errs;
        }
    }
    // A picture past the limit in a file within it: the picture's size and
    // the limit.
    const std::string header = TempFileOf(BytesOf("P5\n2048 1024\n255\n"), "header.pgm");
    // Both spellings set the same limit and must give the same words, "1 MB".
    for (const char *setting : {"TESSALY_MAX_MB=1", "TESSALY_MAX_MB=1M"}) {
        Ran run = Topnm(Quoted(header), setting);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errs, "tessaly-topnm: " + header +
                                ": too large: 2048x1024 pixels need 2 MB; the limit is 1 MB "
                                "(TESSALY_MAX_MB)\n");
    }
}

// Text from a file or a file name reaches standard error with its control
// characters escaped: a JPEG comment cannot set the terminal's title.
TEST(TopnmReasons, FileTextIsEscaped) {
    REQUIRE_OR_SKIP(HaveTool("cjpeg") && HaveTool("wrjpgcom") && HaveTool("ppmpat"),
                    "cjpeg, wrjpgcom or ppmpat missing");
    const std::string plain = MakeFile("ppmpat -camo 9 9 | cjpeg", "plain.jpg");
    const std::string titled = TempPath("titled.jpg");
    // The doubled backslashes leave the octal escapes for the shell's printf, which turns them
    // into a real ESC and BEL. ESC ]0; up to BEL is the sequence that sets a terminal's title.
    ASSERT_EQ(RunCommand("wrjpgcom -comment \"$(printf 'x\\033]0;owned\\007y')\" " + Quoted(plain) +
                         " > " + Quoted(titled)),
              0);
    // The comment is printed only with the description, hence -v.
    Ran run = Topnm("-v " + Quoted(titled));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.errs.find('\033'), std::string::npos);
    EXPECT_EQ(run.errs.find('\007'), std::string::npos);
    // The escaped text must be there, which shows that the comment was printed and not just
    // dropped.
    EXPECT_NE(run.errs.find("x\\x1b]0;owned\\x07y"), std::string::npos) << run.errs;

    // The name holds a colour sequence and a line feed. Printed raw, the line feed would split the
    // message in two, which the count of lines below would catch.
    const std::string named = TempFileOf(BytesOf("no"), "a\033[31mred\n.txt");
    Ran refused = Topnm(Quoted(named));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errs.find('\033'), std::string::npos);
    EXPECT_EQ(std::count(refused.errs.begin(), refused.errs.end(), '\n'), 1);
    EXPECT_NE(refused.errs.find("a\\x1b[31mred\\n.txt"), std::string::npos) << refused.errs;
}

TEST(TerminalSafeText, EscapesControlsAndKeepsText) {
    // A backslash is doubled so that text which already holds the characters \x1b cannot be
    // mistaken for an escaped ESC. Well-formed UTF-8 of two, three and four bytes passes
    // unchanged, but bytes that do not form a valid character are escaped one by one, as in the
    // cut-off euro sign and the overlong slash. Tab and line feed get short forms, carriage return
    // a hexadecimal one.
    struct Case {
        std::string text;
        // When true, line feeds pass through as they are, for text of several lines.
        bool keepLineEnds;
        std::string safe;
    } cases[] = {
        {"plain text 123", false, "plain text 123"},
        {"\x1b]0;title\x07", false, "\\x1b]0;title\\x07"},
        {"a\tb\r\n", false, "a\\tb\\x0d\\n"},
        {"line\nnext\n", true, "line\nnext\n"},
        {"back\\slash", false, "back\\\\slash"},
        {"del\x7f", false, "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", false,
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"csi \xc2\x9b"
         "31m",
         false, "csi \\xc2\\x9b31m"},     // C1 control as UTF-8
        {"raw \x9b", false, "raw \\x9b"}, // not UTF-8
        {"cut \xe2\x82", false, "cut \\xe2\\x82"},
        {"overlong \xc0\xaf", false, "overlong \\xc0\\xaf"},
        {std::string("nul\0x", 5), false, "nul\\x00x"},
    };
    // The last case gives its length of 5 because a string built from the bare literal would end
    // at the NUL. The literal with the C1 control is split because a hexadecimal escape would
    // otherwise take in the digits 31 after it.
    for (const Case &c : cases)
        EXPECT_EQ(TerminalSafeText(c.text, c.keepLineEnds), c.safe) << c.text;
}

} // namespace
