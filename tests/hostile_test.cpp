// Hostile files: headers that claim huge pictures over a few bytes, data that
// reaches outside the picture, and every file of the shared corpus through
// the converter. What the loaders' own tests already cover is not repeated
// here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "anim/fli.h"
#include "loaders/bmp.h"
#include "loaders/formats.h"
#include "loaders/gif.h"
#include "loaders/iris.h"
#include "loaders/jpeg.h"
#include "loaders/pbm.h"
#include "loaders/pcx.h"
#include "loaders/picinfo.h"
#include "loaders/rle.h"
#include "loaders/targa.h"
#include "platform/card/trace.h"
#include "screen/catalogue.h"
#include "screen/modes.h"
#include "tests/support/fli_fixtures.h"
#include "tests/support/hostile_files.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/resident_memory.h"
#include "tests/support/scoped_setting.h"
#include "tests/support/test_files.h"

namespace {

// --- Headers on short files ---------------------------------------------------

// The headers of the other formats come from tests/support/hostile_files.h.

// A small JPEG written by cjpeg whose frame header is then made to claim
// width x height; the file ends two bytes into the first scan's data, so
// that the decoder meets the end of the file rather than another marker.
// It stays here rather than beside JpegFileOf: its tables and scan data come
// from an independent encoder, not the smallest hand-built ones.
std::vector<uint8_t> JpegHead(int width, int height, const std::string &options) {
    std::vector<uint8_t> pgm = PgmHead(16, 16);
    for (int i = 0; i < 16 * 16; ++i)
        pgm.push_back(static_cast<uint8_t>(i * 7));
    const std::string jpg =
        MakeFile("cjpeg " + options + " " + Quoted(TempFileOf(pgm, "seed.pgm")), "seed.jpg");
    if (jpg.empty()) return {};
    std::vector<uint8_t> f = ReadFileBytes(jpg);
    for (size_t i = 0; i + 9 < f.size(); ++i) {
        if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC2)) {
            f[i + 5] = static_cast<uint8_t>(height >> 8);
            f[i + 6] = static_cast<uint8_t>(height);
            f[i + 7] = static_cast<uint8_t>(width >> 8);
            f[i + 8] = static_cast<uint8_t>(width);
        }
    }
    for (size_t i = 0; i + 3 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xDA) {
            size_t length = (size_t{f[i + 2]} << 8) | f[i + 3];
            f.resize(std::min(f.size(), i + 2 + length + 2));
            if (f.back() == 0xFF || f[f.size() - 2] == 0xFF) return {};
            break;
        }
    return f;
}

struct HugeCase {
    const char *name;
    RecordLoader load;
    std::vector<uint8_t> file;
    bool delivered; // false: refused
};

// Every loader on a short file whose header claims a huge picture: sizes
// within the 1 GiB limit are delivered without touching the picture beyond
// what the file holds; larger ones are refused before anything is
// allocated. Either way the peak resident memory grows by less than 64 MB.
void CheckHugeCases(const std::vector<HugeCase> &cases) {
    for (const HugeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        std::string path = TempFileOf(c.file, "hostile");
        PicInfo info{};
        LoadStatus status;
        status.messages = nullptr; // the loaders' messages are not looked at here
        int result = 0;
        long growth = PeakGrowthKiB([&] { result = c.load(path.c_str(), &info, &status); });
        if (growth < 0) GTEST_SKIP() << "peak resident memory cannot be measured here";
        EXPECT_EQ(result == 1, c.delivered) << "result " << result;
        EXPECT_EQ(info.pixels != nullptr, c.delivered);
        EXPECT_LT(growth, ResidentGrowthLimitKiB) << "KiB of peak resident memory";
        // Refused before anything is allocated: past the limit, or (JPEG) a
        // decoder that would need more working memory than the limit.
        if (!c.delivered) {
            EXPECT_TRUE(status.error == LoadError::TooLarge ||
                        status.error == LoadError::OutOfMemory)
                << LoadErrorText(status.error);
        }
    }
}

// 30,000 x 30,000 one-byte pixels (900 MB), 18,000 x 18,000 three-byte
// pixels (972 MB) and, for the IRIS work buffer of four bytes per pixel,
// 16,000 x 16,000 (1,024 MB) all stay within 1 GiB.
TEST(HugeHeader, ShortFilesWithinTheLimitAreCheap) {
    std::vector<HugeCase> cases = {
        {"BMP 1 bit", LoadBMP, PadTo(BmpHead(30000, 30000, 1, 0), 100, 0x5A), true},
        {"BMP 4 bits", LoadBMP, PadTo(BmpHead(30000, 30000, 4, 0), 100, 0x5A), true},
        {"BMP 8 bits", LoadBMP, PadTo(BmpHead(30000, 30000, 8, 0), 100, 0x5A), true},
        {"BMP RLE8", LoadBMP, PadTo(BmpHead(30000, 30000, 8, 1), 100, 0x00), true},
        {"BMP RLE4", LoadBMP, PadTo(BmpHead(30000, 30000, 4, 2), 100, 0x00), true},
        {"BMP 24 bits", LoadBMP, PadTo(BmpHead(18000, 18000, 24, 0), 100, 0x5A), true},
        {"PCX", LoadPCX, PadTo(PcxHead(30000, 30000), 160, 0xC9), true},
        {"Targa", LoadTarga, PadTo(TargaHead(18000, 18000), 100, 0x5A), true},
        {"Utah RLE", LoadRLE, PadTo(UtahRleHead(30000, 30000), 100, 0x07), true},
        {"IRIS verbatim", LoadIRIS, PadTo(IrisHead(16000, 16000, 0), 100, 0x5A), true},
        {"IRIS run-length", LoadIRIS, PadTo(IrisHead(16000, 16000, 1), 100, 0x00), true},
        {"PGM", LoadPBM, PadTo(PgmHead(30000, 30000), 100, 0x5A), true},
        {"GIF", LoadGIFPicture, GifFile(30000, 30000, 8, {1, 2, 3}), true},
    };
    CheckHugeCases(cases);
}

// The converter on the same files: it writes the whole picture the header
// claims, yet never reads the rows the file did not reach (reading untouched
// memory commits it), so its peak resident memory stays far below the
// picture's size; the files are damaged, and said so. The viewer shows them
// as cheaply.
TEST(HugeHeader, ProgramsOnShortFilesCostWhatTheFileHolds) {
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        bool damaged; // false: a whole picture, black but for its few pixels
    } cases[] = {
        {"BMP 8 bits", PadTo(BmpHead(30000, 30000, 8, 0), 100, 0x5A), true},
        {"BMP RLE8", PadTo(BmpHead(30000, 30000, 8, 1), 100, 0x00), true},
        {"BMP 24 bits", PadTo(BmpHead(18000, 18000, 24, 0), 100, 0x5A), true},
        {"PCX", PadTo(PcxHead(30000, 30000), 160, 0xC9), true},
        {"Targa", PadTo(TargaHead(18000, 18000), 100, 0x5A), true},
        {"Utah RLE", PadTo(UtahRleHead(30000, 30000), 100, 0x07), false},
        {"IRIS verbatim", PadTo(IrisHead(16000, 16000, 0), 100, 0x5A), true},
        {"PGM", PadTo(PgmHead(30000, 30000), 100, 0x5A), true},
        {"GIF", GifFile(30000, 30000, 8, {1, 2, 3}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Quoted(TempFileOf(c.file, "hostile"));
        std::string errors;
        EXPECT_EQ(RunCommand(std::string(TESSALY_TOPNM) + " " + path + " 2>&1 >/dev/null", &errors),
                  c.damaged ? 3 : 0);
        EXPECT_EQ(errors.find(": damaged: ") != std::string::npos, c.damaged) << errors;
        EXPECT_EQ(RunCommand("TESSALY_KEYS=esc " TESSALY_BINARY " " + path + " >/dev/null 2>&1"),
                  0);
    }
    // The largest peak of every program run so far in this process.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, ResidentGrowthLimitKiB) << "KiB of peak resident memory";
}

// The same files claiming 65,535 x 65,535, past 1 GiB in every format.
TEST(HugeHeader, ShortFilesPastTheLimitAreRefused) {
    std::vector<HugeCase> cases = {
        {"BMP 8 bits", LoadBMP, PadTo(BmpHead(65535, 65535, 8, 0), 100, 0x5A), false},
        {"BMP RLE4", LoadBMP, PadTo(BmpHead(65535, 65535, 4, 2), 100, 0x00), false},
        {"PCX", LoadPCX, PadTo(PcxHead(65535, 65535), 160, 0xC9), false},
        {"Targa", LoadTarga, PadTo(TargaHead(65535, 65535), 100, 0x5A), false},
        {"Utah RLE", LoadRLE, PadTo(UtahRleHead(65535, 65535), 100, 0x07), false},
        {"IRIS verbatim", LoadIRIS, PadTo(IrisHead(65535, 65535, 0), 100, 0x5A), false},
        {"PGM", LoadPBM, PadTo(PgmHead(65535, 65535), 100, 0x5A), false},
        {"GIF", LoadGIFPicture, GifFile(65535, 65535, 8, {1, 2, 3}), false},
        // Just past 1 GiB: 32,768 x 32,769 bytes.
        {"BMP 8 bits, 1 GiB and a row", LoadBMP, PadTo(BmpHead(32768, 32769, 8, 0), 100, 0x5A),
         false},
    };
    CheckHugeCases(cases);
}

// A JPEG file of a few hundred bytes claiming a huge picture: the decoder
// stops where the data ends instead of completing the picture (900 MB of
// grey, 972 MB of colour), and a progressive file whose coefficients would
// need more than 1 GiB of working memory is refused.
TEST(HugeHeader, ShortJpegFilesStopWhereTheDataEnds) {
    REQUIRE_OR_SKIP(HaveTool("cjpeg"), "cjpeg missing");
    std::vector<HugeCase> cases = {
        {"baseline grey", LoadJPEG, JpegHead(30000, 30000, "-grayscale"), true},
        {"baseline colour", LoadJPEG, JpegHead(18000, 18000, ""), true},
        {"progressive grey", LoadJPEG, JpegHead(16000, 16000, "-grayscale -progressive"), true},
        {"progressive, coefficients past 1 GiB", LoadJPEG,
         JpegHead(30000, 30000, "-grayscale -progressive"), false},
        {"65,535 x 65,535", LoadJPEG, JpegHead(65535, 65535, ""), false},
    };
    CheckHugeCases(cases);
}

// TESSALY_MAX_MB raises the limit: a 1,200 MB picture is refused by default
// and delivered under a limit of 2,000 MB, still without touching it.
TEST(HugeHeader, SettingRaisesTheLimit) {
    std::vector<uint8_t> file = PadTo(BmpHead(40000, 30000, 8, 0), 100, 0x5A);
    {
        ScopedSetting unset("TESSALY_MAX_MB", nullptr);
        CheckHugeCases({{"default limit", LoadBMP, file, false}});
    }
    ScopedSetting raised("TESSALY_MAX_MB", "2000");
    CheckHugeCases({{"raised limit", LoadBMP, file, true}});
}

// --- Data outside the picture -------------------------------------------------

// With a minimum code size of 9, literal codes run up to 511, past the
// 256-entry colour table: each pixel keeps the code's low byte, so every
// index stays within the table.
TEST(ColourIndex, GifLiteralsPastTheTableKeepTheirLowByte) {
    // Clear code 512, end code 513.
    std::string path = TempFileOf(GifFile(4, 1, 9, {512, 300, 511, 7, 256, 513}), "hostile");
    int32_t width = 0, height = 0;
    PictureBuffer pixels = LoadGIF(path.c_str(), nullptr, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(pixels.get(), pixels.get() + 4),
              (std::vector<uint8_t>{44, 255, 7, 0}));
}

// A large JPEG picture whose file is cut short comes out as djpeg decodes
// it: the rows the data reached, and the rest as the decoder completes them.
// (Only a file far shorter than its picture stops where its data ends; see
// HugeHeader above.)
TEST(ShortData, LargeJpegIsCompletedAsDjpegCompletesIt) {
    REQUIRE_OR_SKIP(HaveTool("cjpeg") && HaveTool("djpeg"), "cjpeg or djpeg missing");
    const int width = 2048, height = 1024; // two million pixels
    std::vector<uint8_t> pgm = PgmHead(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pgm.push_back(static_cast<uint8_t>((x * 3 + y * 5) ^ (x * y >> 6)));
    std::string source = TempFileOf(pgm, "hostile");
    std::string whole = TempPath("whole.jpg");
    ASSERT_EQ(RunCommand("cjpeg -grayscale " + Quoted(source) + " > " + Quoted(whole)), 0);
    std::vector<uint8_t> cut = ReadFileBytes(whole);
    cut.resize(cut.size() / 3);
    std::string path = TempFileOf(cut, "hostile");

    std::string reference;
    // djpeg warns of the premature end, with exit status 2.
    ASSERT_EQ(RunCommand("djpeg -pnm " + Quoted(path) + " 2>/dev/null", &reference), 2);
    std::vector<uint8_t> expected(reference.end() - width * height, reference.end());

    PicInfo info{};
    ASSERT_EQ(LoadJPEG(path.c_str(), &info, nullptr), 1);
    ASSERT_EQ(info.width, width);
    ASSERT_EQ(info.height, height);
    EXPECT_EQ(memcmp(info.pixels.get(), expected.data(), expected.size()), 0);
}

// --- Animation frames -----------------------------------------------------------

// Bank requests while the player decodes the first frame of file.
size_t BankRequestsOfFirstFrame(const FliBytes &file) {
    std::string path = TempFileOf(file, "hostile");
    std::vector<uint8_t> window(65536, 0x33);
    FliPlayback playback;
    EXPECT_EQ(OpenFliPlayback(&playback, path.c_str()), 1);
    StartTrace();
    EXPECT_EQ(ShowNextFliFrame(&playback, window.data()), 1);
    StopTrace();
    CloseFliPlayback(&playback);
    EXPECT_EQ(std::count(window.begin(), window.end(), 0), 65536);
    size_t requests = 0;
    for (const TraceEvent &e : TraceEvents())
        if (e.kind == TraceBankRequest) ++requests;
    return requests;
}

// Each black chunk blacks the frame, but the screen's clear, which waits for
// the display's retrace (up to 1/70 s), runs once per frame: a frame of
// 3,000 black chunks, 18 KB of file, used to hold the player for close to a
// minute without a look at the keyboard. The clears are counted through the
// bank requests of a mode whose clear spans two windows.
TEST(FliFrames, ManyBlackChunksWaitForOneRetrace) {
    setenv("TESSALY_DISPLAY", "none", 1);
    ASSERT_TRUE(OpenScreenDevice());
    CurrentMode = 6; // 640-byte lines: clearing 200 of them selects two banks
    ScreenHeight = 200;
    const FliBytes black = FliChunk(13, {});
    size_t one = BankRequestsOfFirstFrame(FliFile({FliFrame({black})}));
    size_t many = BankRequestsOfFirstFrame(FliFile({FliFrame(std::vector<FliBytes>(3000, black))}));
    CloseScreenDevice();
    EXPECT_GT(one, 0u);
    EXPECT_EQ(many, one);
}

// --- The shared corpus ---------------------------------------------------------

// Every file of the shared corpus goes through the converter, which picks the
// loader by the file's signature: each one converts, is converted as far as
// it goes and said to be damaged (exit status 3), or is refused with exit
// status 1, and (in a sanitizer build) without any report from the address,
// leak or undefined-behaviour sanitizers.
TEST(Corpus, EveryFileConvertsOrFailsCleanly) {
#ifndef TESSALY_TOPNM
    GTEST_SKIP() << "no converter in this build";
#else
    REQUIRE_OR_SKIP(!CorpusPath("").empty(), "shared corpus absent");
    size_t files = 0;
    size_t converted = 0;
    for (const std::string &file : CorpusFiles("")) {
        SCOPED_TRACE(file);
        // Standard error, then the exit status on a line of its own.
        std::string out;
        RunCommand(Quoted(TESSALY_TOPNM) + " " + Quoted(file) +
                       " 2>&1 >/dev/null; echo \"exit $?\"",
                   &out);
        size_t last = out.rfind("exit ");
        ASSERT_NE(last, std::string::npos);
        int status = atoi(out.c_str() + last + 5);
        std::string errors = out.substr(0, last);
        ++files;
        EXPECT_TRUE(status == 0 || status == 1 || status == 3) << "exit status " << status << "\n"
                                                               << errors;
        if (status == 3) {
            EXPECT_NE(errors.find(": damaged: "), std::string::npos) << errors;
        }
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        if (status == 0) ++converted;
    }
    EXPECT_GT(files, 500u);
    EXPECT_GT(converted, 100u);
#endif
}

} // namespace
