#include "loaders/jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pbmjpeg_fixtures.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/scoped_setting.h"
#include "tests/support/test_files.h"

namespace {

const std::string Camo = "ppmpat -camo -randomseed=5 ";

bool HaveJpegTools() {
    return HaveTool("cjpeg") && HaveTool("djpeg") && HaveTool("ppmpat");
}

// Decodes a file with djpeg into RGB. Returns djpeg's exit status: 0, 2 when
// it met corrupt data it could step over, 1 for a fatal error (or no whole
// picture).
int DecodeWithDjpeg(const std::string &path, RgbImage *image) {
    const int status = DecodeWithTool("djpeg -rgb -pnm {}", path, image);
    return status < 0 ? 1 : status;
}

// A camouflage picture of the given size written by cjpeg with its options.
std::string CamoFile(int width, int height, const std::string &options) {
    return MakeFile(Camo + std::to_string(width) + " " + std::to_string(height) + " | cjpeg " +
                        options,
                    "picture.jpg");
}

std::vector<uint8_t> CommentSegment(const std::string &text) {
    std::vector<uint8_t> segment = {0xFF, 0xFE};
    PutBE16(segment, static_cast<uint32_t>(text.size() + 2));
    segment.insert(segment.end(), text.begin(), text.end());
    return segment;
}

// The file with the given segments placed right after its start-of-image marker.
std::vector<uint8_t> WithSegments(std::vector<uint8_t> jpeg,
                                  const std::vector<std::vector<uint8_t>> &segments) {
    auto at = jpeg.begin() + 2;
    for (auto s = segments.rbegin(); s != segments.rend(); ++s)
        at = jpeg.insert(at, s->begin(), s->end());
    return jpeg;
}

// Offset of the first occurrence of the marker FF code, or 0.
size_t MarkerOffset(const std::vector<uint8_t> &jpeg, uint8_t code) {
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    return 0;
}

// Colour and greyscale files written by cjpeg, decoded pixel for pixel as
// djpeg decodes them with the same library, and the record's texts.
TEST(LoadJPEG, MatchesDjpegAndFillsTheRecord) {
    REQUIRE_OR_SKIP(HaveJpegTools(), "cjpeg, djpeg or ppmpat missing");
    struct Source {
        int width, height;
        bool grey;
    } sources[] = {{640, 480, false}, {37, 21, false}, {101, 75, true}};
    const char *options[] = {"", "-progressive", "-sample 1x1 -quality 97", "-optimize -restart 2",
                             "-arithmetic"};
    for (const Source &s : sources) {
        for (const char *option : options) {
            std::string all = std::string(option) + (s.grey ? " -grayscale" : "");
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " " + all);
            std::string path = CamoFile(s.width, s.height, all);
            ASSERT_FALSE(path.empty());
            RgbImage expected;
            ASSERT_EQ(DecodeWithDjpeg(path, &expected), 0);

            PicInfo info{};
            for (int i = 0; i < 256; ++i)
                info.mapRed[i] = info.mapGreen[i] = info.mapBlue[i] = 7;
            ASSERT_EQ(LoadJPEG(path.c_str(), &info, nullptr), 1);
            EXPECT_EQ(info.width, s.width);
            EXPECT_EQ(info.height, s.height);
            EXPECT_TRUE(PictureAsRgb(info).rgb == expected.rgb);
            EXPECT_EQ(info.fileFormat, FileFormatJpeg);
            EXPECT_EQ(info.comment, nullptr);
            std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
            std::string bytes = std::to_string(std::filesystem::file_size(path));
            if (s.grey) {
                EXPECT_EQ(info.pixelKind, Pixels8);
                EXPECT_EQ(info.colourKind, ColourGrey);
                EXPECT_EQ(std::string(info.infoLong), "Greyscale JPEG. (" + bytes + " bytes)");
                EXPECT_EQ(std::string(info.infoShort), size + " Greyscale  JPEG. ");
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(info.mapGreen[i], i);
            } else {
                EXPECT_EQ(info.pixelKind, Pixels24);
                EXPECT_EQ(info.colourKind, ColourFull);
                EXPECT_EQ(std::string(info.infoLong), "Color JPEG. (" + bytes + " bytes)");
                EXPECT_EQ(std::string(info.infoShort), size + " Color  JPEG. ");
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(info.mapRed[i], 7);
            }
            ReleasePicture(&info);
        }
    }
}

TEST(LoadJPEG, CollectsCommentSegments) {
    REQUIRE_OR_SKIP(HaveJpegTools(), "cjpeg, djpeg or ppmpat missing");
    std::string basePath = CamoFile(37, 21, "");
    ASSERT_FALSE(basePath.empty());
    std::vector<uint8_t> base = ReadFileBytes(basePath);
    PicInfo plain{};
    ASSERT_EQ(LoadJPEG(basePath.c_str(), &plain, nullptr), 1);

    std::string large(60000, 'L'); // spans several refills of the decoder's input
    large[123] = 'M';
    struct Case {
        std::vector<std::vector<uint8_t>> segments;
        std::string comment;
    } cases[] = {
        {{CommentSegment("ab"), CommentSegment("cd")}, "abcd"},
        // A segment holding a zero byte adds nothing; its neighbours stay.
        {{CommentSegment("ab"), CommentSegment(std::string("x\0y", 3)), CommentSegment("cd")},
         "abcd"},
        {{CommentSegment(std::string("\0", 1))}, ""},
        {{CommentSegment("")}, ""},
        // Damaged length fields below 2 add no text.
        {{{0xFF, 0xFE, 0x00, 0x00}}, ""},
        {{{0xFF, 0xFE, 0x00, 0x01}, CommentSegment("z")}, "z"},
        {{CommentSegment(large), CommentSegment(" end")}, large + " end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comment.substr(0, 20));
        std::string path = TempFileOf(WithSegments(base, c.segments), "bytes.jpg");
        PicInfo info{};
        ASSERT_EQ(LoadJPEG(path.c_str(), &info, nullptr), 1);
        ASSERT_NE(info.comment, nullptr);
        EXPECT_EQ(std::string(info.comment.get()), c.comment);
        EXPECT_TRUE(PictureAsRgb(info).rgb == PictureAsRgb(plain).rgb);
        ReleasePicture(&info);
    }

    // Comments written by an independent tool, in file order.
    if (HaveOracle("wrjpgcom")) {
        std::string path = MakeFile("wrjpgcom -comment 'first line' " + Quoted(basePath) +
                                        " | wrjpgcom -comment 'and more'",
                                    "commented.jpg");
        ASSERT_FALSE(path.empty());
        PicInfo info{};
        ASSERT_EQ(LoadJPEG(path.c_str(), &info, nullptr), 1);
        ASSERT_NE(info.comment, nullptr);
        EXPECT_EQ(std::string(info.comment.get()), "first lineand more");
        ReleasePicture(&info);
    }
    ReleasePicture(&plain);
}

// Data the decoder can step over gives warnings only: the picture comes out
// full size, as djpeg delivers it from the same file.
TEST(LoadJPEG, DeliversDamagedDataAsTheDecoderDoes) {
    REQUIRE_OR_SKIP(HaveJpegTools(), "cjpeg, djpeg or ppmpat missing");
    std::vector<uint8_t> baseline = ReadFileBytes(CamoFile(200, 120, ""));
    std::vector<uint8_t> progressive = ReadFileBytes(CamoFile(200, 120, "-progressive"));
    ASSERT_GT(baseline.size(), 2000u);
    ASSERT_GT(progressive.size(), 2000u);

    std::vector<uint8_t> corrupt = baseline;
    size_t scan = MarkerOffset(corrupt, 0xDA);
    ASSERT_GT(scan, 0u);
    for (size_t i = scan + 400; i < scan + 440; ++i)
        corrupt[i] = 0x55;
    std::vector<uint8_t> stray = baseline; // extraneous bytes before a marker
    stray.insert(stray.begin() + static_cast<long>(MarkerOffset(stray, 0xDB)), {0x12, 0x34});

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"baseline cut",
         std::vector<uint8_t>(baseline.begin(), baseline.begin() + baseline.size() * 6 / 10)},
        {"progressive cut",
         std::vector<uint8_t>(progressive.begin(), progressive.begin() + progressive.size() / 2)},
        {"corrupt scan", corrupt},
        {"stray bytes", stray},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempFileOf(c.bytes, "bytes.jpg");
        RgbImage expected;
        ASSERT_EQ(DecodeWithDjpeg(path, &expected), 2);
        PicInfo info{};
        ASSERT_EQ(LoadJPEG(path.c_str(), &info, nullptr), 1);
        EXPECT_EQ(info.width, 200);
        EXPECT_EQ(info.height, 120);
        EXPECT_TRUE(PictureAsRgb(info).rgb == expected.rgb);
        ReleasePicture(&info);
    }
}

// The file with its JFIF segment replaced by a camera's Exif segment (a
// TIFF header with no entries), as cameras write them.
std::vector<uint8_t> ExifFirst(const std::vector<uint8_t> &jfif) {
    EXPECT_TRUE(jfif.size() > 6 && jfif[2] == 0xFF && jfif[3] == 0xE0);
    const size_t app0End = 4 + (size_t{jfif[4]} << 8 | jfif[5]);
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x14, 'E',  'x',  'i', 'f', 0, 0,
                                'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0,   0,   0, 0};
    out.insert(out.end(), jfif.begin() + static_cast<long>(app0End), jfif.end());
    return out;
}

// Pictures past a few megabytes (the decoder is asked to complete them
// only when their size follows the file's) whose files end early or carry
// no JFIF segment: djpeg's pixels, whole.
TEST(LoadJPEG, LargePicturesEndingEarlyComeOutAsDjpegShowsThem) {
    REQUIRE_OR_SKIP(HaveJpegTools(), "cjpeg, djpeg or ppmpat missing");
    const std::vector<uint8_t> colour = ReadFileBytes(CamoFile(1600, 1000, ""));
    const std::vector<uint8_t> progressive = ReadFileBytes(CamoFile(1600, 1000, "-progressive"));
    const std::vector<uint8_t> grey =
        ReadFileBytes(CamoFile(2400, 2000, "-grayscale -progressive"));
    ASSERT_GT(colour.size(), 20000u);
    auto cut = [](const std::vector<uint8_t> &f, size_t length) {
        return std::vector<uint8_t>(f.begin(), f.begin() + static_cast<long>(length));
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int djpegStatus;
    } cases[] = {
        {"baseline without its end marker", cut(colour, colour.size() - 2), 2},
        {"baseline cut to a third", cut(colour, colour.size() / 3), 2},
        {"progressive without its end marker", cut(progressive, progressive.size() - 2), 2},
        {"progressive cut to a half", cut(progressive, progressive.size() / 2), 2},
        {"progressive cut within its first scan", cut(progressive, progressive.size() / 20), 2},
        {"greyscale progressive cut to a quarter", cut(grey, grey.size() / 4), 2},
        {"Exif first", ExifFirst(colour), 0},
        {"Exif first, without the end marker", cut(ExifFirst(progressive), progressive.size()), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempFileOf(c.bytes, "bytes.jpg");
        RgbImage expected;
        ASSERT_EQ(DecodeWithDjpeg(path, &expected), c.djpegStatus);
        PicInfo info{};
        LoadStatus status;
        ASSERT_EQ(LoadJPEG(path.c_str(), &info, &status), 1);
        EXPECT_EQ(status.error, LoadError::None);
        EXPECT_EQ(info.width, expected.width);
        EXPECT_EQ(info.height, expected.height);
        EXPECT_TRUE(PictureAsRgb(info).rgb == expected.rgb);
        ReleasePicture(&info);
    }
}

TEST(LoadJPEG, RefusesFilesTheDecoderCannotTake) {
    REQUIRE_OR_SKIP(HaveJpegTools(), "cjpeg, djpeg or ppmpat missing");
    std::vector<uint8_t> good = ReadFileBytes(CamoFile(64, 48, ""));
    std::vector<uint8_t> huge = good;
    size_t frame = MarkerOffset(huge, 0xC0);
    ASSERT_GT(frame, 0u);
    huge[frame + 5] = huge[frame + 7] = 0xFD; // 65000 x 65000
    huge[frame + 6] = huge[frame + 8] = 0xE8;

    const char *const noImage = "JPEG datastream contains no image";
    const char *const noSos = "Invalid JPEG file structure: missing SOS marker";
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        LoadError cause;
        const char *detail;
    } cases[] = {
        {"empty", {}, LoadError::Damaged, "Empty input file"},
        {"not a JPEG file",
         {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0},
         LoadError::NotAPicture,
         "not a JPEG file"},
        {"start marker only", {0xFF, 0xD8}, LoadError::Damaged, noImage},
        {"headers cut short",
         std::vector<uint8_t>(good.begin(), good.begin() + MarkerOffset(good, 0xDA)),
         LoadError::Damaged, noSos},
        {"comment, then headers cut short",
         WithSegments(std::vector<uint8_t>(good.begin(), good.begin() + 200),
                      {CommentSegment("lost")}),
         LoadError::Damaged, noSos},
        {"65000 x 65000", huge, LoadError::TooLarge,
         "65000x65000 pixels need 12088 MB; the limit is 1024 MB (TESSALY_MAX_MB)"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (HaveOracle("convert")) {
        std::string cmyk = TempPath("cmyk.jpg");
        ASSERT_EQ(RunCommand(Camo + "32 16 | convert - -colorspace CMYK " + Quoted(cmyk)), 0);
        // ImageMagick stores CMYK with the Adobe marker's YCCK transform.
        all.push_back({"four components", WithSegments(ReadFileBytes(cmyk), {CommentSegment("c")}),
                       LoadError::KindNotRead, "YCCK JPEG"});
    }
    for (const Case &c : all) {
        SCOPED_TRACE(c.name);
        PicInfo info{};
        info.pixelKind = Pixels24;
        LoadStatus status;
        EXPECT_EQ(LoadJPEG(TempFileOf(c.bytes, "bytes.jpg").c_str(), &info, &status), 0);
        EXPECT_EQ(info.pixels, nullptr);
        EXPECT_EQ(info.comment, nullptr);
        EXPECT_EQ(info.pixelKind, Pixels8);
        EXPECT_EQ(status.error, c.cause);
        EXPECT_STREQ(status.detail, c.detail);
    }

    // A file that cannot be opened leaves everything but pixelKind alone:
    // the picture and the comment the record holds, and every other field.
    PicInfo info;
    memset(info.mapRed, 0xA5, sizeof info.mapRed);
    memset(info.mapGreen, 0xA5, sizeof info.mapGreen);
    memset(info.mapBlue, 0xA5, sizeof info.mapBlue);
    memset(info.infoLong, 0xA5, sizeof info.infoLong);
    memset(info.infoShort, 0xA5, sizeof info.infoShort);
    info.width = info.height = info.fileFormat = info.colourKind = -0x5A5A5A5B;
    info.pixelKind = Pixels24;
    info.pixels = NewPicture(4);
    info.comment.reset(static_cast<char *>(calloc(1, 1)));
    const uint8_t *pixels = info.pixels.get();
    const char *comment = info.comment.get();
    LoadStatus status;
    EXPECT_EQ(LoadJPEG(TempPath("absent.jpg").c_str(), &info, &status), 0);
    EXPECT_EQ(status.error, LoadError::NoSuchFile);
    EXPECT_EQ(info.pixelKind, Pixels8);
    EXPECT_EQ(info.pixels.get(), pixels);
    EXPECT_EQ(info.comment.get(), comment);
    EXPECT_EQ(info.width, -0x5A5A5A5B);
    EXPECT_EQ(info.colourKind, -0x5A5A5A5B);
    const uint8_t *const unchanged[] = {info.mapRed, info.mapGreen, info.mapBlue,
                                        reinterpret_cast<const uint8_t *>(info.infoLong),
                                        reinterpret_cast<const uint8_t *>(info.infoShort)};
    for (const uint8_t *bytes : unchanged)
        EXPECT_EQ(std::count(bytes, bytes + 128, 0xA5), 128);
}

TEST(LoadJPEG, RefusesPicturesOverTheSizeLimit) {
    REQUIRE_OR_SKIP(HaveJpegTools(), "cjpeg, djpeg or ppmpat missing");
    std::string colour = CamoFile(1024, 768, "");
    std::string grey = CamoFile(1024, 768, "-grayscale");
    ScopedSetting limit("TESSALY_MAX_MB", "1");
    PicInfo info{};
    LoadStatus status;
    EXPECT_EQ(LoadJPEG(colour.c_str(), &info, &status), 0); // 2,359,296 bytes
    EXPECT_EQ(info.pixels, nullptr);
    EXPECT_EQ(status.error, LoadError::TooLarge);
    EXPECT_EQ(LoadJPEG(grey.c_str(), &info, nullptr), 1); // 786,432 bytes
    ReleasePicture(&info);
}

// The library reads JPEGMEM itself and has no temporary-file store: a picture
// whose work arrays exceed the limit is refused as too large, with the
// setting named; without the setting the limit is that of picture buffers
// (1 GiB, or TESSALY_MAX_MB), which the picture and the work arrays share.
TEST(LoadJPEG, WorkingMemoryFollowsJpegmem) {
    REQUIRE_OR_SKIP(HaveJpegTools(), "cjpeg, djpeg or ppmpat missing");
    // Progressive decoding keeps the whole picture's coefficients, between
    // 2.4 and 2.5 million bytes here; single-scan decoding keeps a few rows
    // only. A number is thousands of bytes, with m millions.
    std::string progressive = CamoFile(1024, 768, "-progressive");
    std::string baseline = CamoFile(1024, 768, "");
    struct Case {
        const char *setting; // null: not set
        const std::string &file;
        int result;
    } cases[] = {
        {nullptr, progressive, 1}, {"500", progressive, 0}, {"2400", progressive, 0},
        {"3m", progressive, 1},    {"1", baseline, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "unset") + " " + c.file);
        ScopedSetting setting("JPEGMEM", c.setting);
        PicInfo info{};
        LoadStatus status;
        EXPECT_EQ(LoadJPEG(c.file.c_str(), &info, &status), c.result);
        EXPECT_EQ(info.pixels != nullptr, c.result == 1);
        EXPECT_EQ(status.error, c.result == 1 ? LoadError::None : LoadError::TooLarge);
        if (c.result == 0) {
            const std::string allows = std::string("; JPEGMEM allows ") + c.setting + " kB";
            EXPECT_NE(strstr(status.detail, allows.c_str()), nullptr) << status.detail;
        }
        ReleasePicture(&info);
    }
    // 2.4 MB of coefficients and 2.4 MB of picture against a limit of 4 MB.
    ScopedSetting unset("JPEGMEM", nullptr);
    ScopedSetting limit("TESSALY_MAX_MB", "4");
    PicInfo info{};
    LoadStatus status;
    EXPECT_EQ(LoadJPEG(progressive.c_str(), &info, &status), 0);
    EXPECT_EQ(status.error, LoadError::TooLarge);
    EXPECT_STREQ(status.detail, "1024x768 pixels need 3 MB and the decoder 3 MB more; the limit is "
                                "4 MB (TESSALY_MAX_MB)");
    EXPECT_EQ(LoadJPEG(baseline.c_str(), &info, &status), 1);
    ReleasePicture(&info);
}

// Every file of the JPEG, netpbm and reference collections, against djpeg:
// what djpeg decodes comes out the same, what it refuses is refused. In a
// sanitizer build this also shows that no path leaks or strays.
TEST(LoadJPEG, MatchesDjpegOnEveryCorpusFile) {
    REQUIRE_OR_SKIP(HaveTool("djpeg"), "djpeg missing");
    REQUIRE_OR_SKIP(!CorpusPath("jpeg").empty(), "corpus absent");
    const char *dirs[] = {"jpeg", "pnm", "_external/netpbm-test",
                          "_external/libjpeg-turbo-testimages"};
    int decoded = 0, refused = 0;
    for (const char *dir : dirs) {
        for (const std::string &path : CorpusFiles(dir)) {
            SCOPED_TRACE(path);
            RgbImage expected;
            int status = DecodeWithDjpeg(path, &expected);
            PicInfo info{};
            LoadStatus cause;
            int result = LoadJPEG(path.c_str(), &info, &cause);
            EXPECT_EQ(result, status == 1 ? 0 : 1);
            EXPECT_EQ(result == 1, info.pixels != nullptr);
            EXPECT_EQ(result == 1, cause.error == LoadError::None) << cause.detail;
            if (result == 1 && status != 1) {
                EXPECT_EQ(info.width, expected.width);
                EXPECT_EQ(info.height, expected.height);
                EXPECT_TRUE(PictureAsRgb(info).rgb == expected.rgb);
                ++decoded;
            } else {
                ++refused;
            }
            ReleasePicture(&info);
        }
    }
    EXPECT_GE(decoded, 55);
    EXPECT_GT(refused, 20);
}

} // namespace
