// Every file of the shared corpus through the converter: each one either
// equals its format's reference decoder, pixel for pixel, or is refused with
// a reason. Prints the counts per format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "loaders/sniff.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

// Files that still differ from their reference decoder until the work on
// their loaders is merged; each is reported, none fails the test. Empty this
// list as those loaders land: an entry that no longer differs is reported
// too, so that it can go.
const std::set<std::string> KnownDifferences = {
    // BMP. Run-length data that runs past a row's end, or skips pixels
    // with deltas and an early end (netpbm refuses these; ImageMagick
    // carries runs over into the next row and fills skipped pixels its own
    // way, the loader drops them and leaves skipped pixels at index 0);
    // indices past the colour table.
    "_external/bmpsuite-2.8/b/badrle.bmp",
    "_external/bmpsuite-2.8/b/badrle4.bmp",
    "_external/bmpsuite-2.8/b/badrle4bis.bmp",
    "_external/bmpsuite-2.8/b/badrle4ter.bmp",
    "_external/bmpsuite-2.8/b/badrlebis.bmp",
    "_external/bmpsuite-2.8/b/badrleter.bmp",
    "_external/bmpsuite-2.8/b/pal8badindex.bmp",
    "_external/bmpsuite-2.8/q/pal4rlecut.bmp",
    "_external/bmpsuite-2.8/q/pal4rletrns.bmp",
    "bmp/bmp/b/badrle.bmp",
    "bmp/bmp/b/pal8badindex.bmp",
    "bmp/bmp/q/pal4rletrns.bmp",
    // BMP: ImageMagick misreads the 64-byte OS/2 info header and takes the
    // pixels at a bfOffBits that points into the colour table; the loader
    // shows these as the suite's pal8.bmp (bmp_test checks it).
    "_external/bmpsuite-2.8/q/pal8os2v2-sz.bmp",
    "_external/bmpsuite-2.8/q/pal8os2v2.bmp",
    "bmp/bmp/q/pal8os2v2.bmp",
    "bmp/derived/pal8_offset54.bmp",
    // Targa: the right-to-left bit, which netpbm and ImageMagick do not
    // read; the loader mirrors the rows (targa_test checks the pictures
    // against netpbm's one of the left-hand original).
    "tga/rgb32rle_bottom_right.tga",
    "tga/rgb32rle_top_right.tga",
    // Damaged files that the loaders show otherwise than the reference
    // decoder recovers them (JPEG and PCX: work in progress elsewhere; SGI:
    // a run that overruns its row).
    "_external/ljt-seed-corpora/bugs/decompress/github_mozjpeg_268_CVE-2017-15232/"
    "001-mozjpeg-quantize_ord_dither-536.crash",
    "pcx/01r_00.pcx",
    "sgi/sgi_overrun.bin",
};

struct Counts {
    int files = 0;
    int equal = 0;
    int refused = 0;
    int damaged = 0;     // converted as far as the file goes, and said so
    int noReference = 0; // the reference decoders refuse a file the loader shows
    int knownDifferent = 0;
    int different = 0;
};

const char *FormatName(int32_t format) {
    switch (format) {
    case SniffBmp: return "BMP";
    case SniffGif: return "GIF";
    case SniffPcx: return "PCX";
    case SniffJpeg: return "JPEG";
    case SniffRle: return "Utah RLE";
    case SniffIris: return "SGI";
    case SniffPbm: return "PBM/PGM/PPM";
    case SniffFli: return "FLI";
    case SniffTarga: return "Targa";
    case SniffNoFile: return "unreadable";
    default: return "not a picture";
    }
}

// The format's reference decoders, in the order they are tried; {} stands
// for the file.
std::vector<std::string> References(int32_t format) {
    const std::string imageMagick = "convert {}[0] ppm:-";
    switch (format) {
    case SniffBmp: return {"bmptopnm {}", imageMagick};
    case SniffGif: return {"giftopnm {}", imageMagick};
    case SniffPcx: return {"pcxtoppm {}", imageMagick};
    case SniffJpeg: return {"djpeg -pnm {}"};
    case SniffRle: return {"rletopnm {}"};
    case SniffIris: return {"sgitopnm {}", imageMagick};
    case SniffPbm: return {"pamdepth 255 {}", imageMagick};
    case SniffTarga: return {"tgatoppm {}", imageMagick};
    default: return {};
    }
}

TEST(Corpus, EveryFileEqualsItsReferenceOrIsRefusedWithAReason) {
    const std::string root = CorpusPath("");
    REQUIRE_OR_SKIP(!root.empty(), "shared corpus absent");
    for (const char *tool : {"giftopnm", "bmptopnm", "djpeg", "pamdepth", "timeout"})
        REQUIRE_OR_SKIP(HaveTool(tool), tool << " is not installed");
    const std::vector<std::string> files = CorpusFiles("");

    std::map<std::string, Counts> table;
    std::vector<std::string> differing, knownStillDiffering, noLongerDiffering;
    const std::string errs = TempPath("stderr.txt");
    for (const std::string &path : files) {
        const std::string relative = std::filesystem::relative(path, root).string();
        SCOPED_TRACE(relative);
        const int32_t format = SniffFormat(path.c_str());
        Counts &counts = table[FormatName(format)];
        ++counts.files;

        std::string out;
        const int status = RunCommand("timeout 60 " + std::string(TESSALY_TOPNM) + " " +
                                          Quoted(path) + " 2>" + Quoted(errs) + " </dev/null",
                                      &out);
        const std::vector<uint8_t> errBytes = ReadFileBytes(errs);
        const std::string errText(errBytes.begin(), errBytes.end());
        const bool known = KnownDifferences.count(relative) > 0;
        if (status == 3) {
            // Converted as far as the file goes; the last line says the damage.
            const size_t lastLine = errText.rfind('\n', errText.size() - 2);
            const std::string line =
                errText.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
            EXPECT_TRUE(line.starts_with("tessaly-topnm: ") &&
                        line.find(": damaged: ") != std::string::npos)
                << errText;
            ++counts.damaged;
        } else if (status != 0) {
            // One line: the program, the file, and the reason after it.
            const std::string lead = "tessaly-topnm: ";
            const bool reasoned = status == 1 && errText.starts_with(lead) &&
                                  std::count(errText.begin(), errText.end(), '\n') == 1 &&
                                  errText.size() > lead.size() + 3;
            EXPECT_TRUE(reasoned) << "status " << status << ": " << errText;
            ++counts.refused;
            if (known) noLongerDiffering.push_back(relative);
            continue;
        }
        RgbImage ours;
        ASSERT_TRUE(ParseAnyNetpbm(std::vector<uint8_t>(out.begin(), out.end()), &ours));
        bool decoded = false, equal = false;
        for (const std::string &command : References(format)) {
            RgbImage reference;
            if (!DecodeWithCommand(CommandOn(command, path), &reference)) continue;
            decoded = true;
            if (reference.width == ours.width && reference.height == ours.height &&
                reference.rgb == ours.rgb) {
                equal = true;
                break;
            }
        }
        if (equal) {
            ++counts.equal;
            if (known) noLongerDiffering.push_back(relative);
        } else if (!decoded) {
            ++counts.noReference;
            if (known) noLongerDiffering.push_back(relative);
        } else if (known) {
            ++counts.knownDifferent;
            knownStillDiffering.push_back(relative);
        } else {
            ++counts.different;
            differing.push_back(relative);
        }
    }

    Counts total;
    printf("%-14s %6s %6s %8s %8s %8s %6s %8s\n", "format", "files", "equal", "refused", "damaged",
           "no ref", "known", "differs");
    for (const auto &[name, c] : table) {
        printf("%-14s %6d %6d %8d %8d %8d %6d %8d\n", name.c_str(), c.files, c.equal, c.refused,
               c.damaged, c.noReference, c.knownDifferent, c.different);
        total.files += c.files;
        total.equal += c.equal;
        total.refused += c.refused;
        total.damaged += c.damaged;
        total.noReference += c.noReference;
        total.knownDifferent += c.knownDifferent;
        total.different += c.different;
    }
    printf("%-14s %6d %6d %8d %8d %8d %6d %8d\n", "all", total.files, total.equal, total.refused,
           total.damaged, total.noReference, total.knownDifferent, total.different);
    printf("(no ref: shown, but no reference decoder gives a whole picture of the file; known:\n"
           " on the list of known differences)\n");
    for (const std::string &file : knownStillDiffering)
        printf("known difference: %s\n", file.c_str());
    for (const std::string &file : noLongerDiffering)
        printf("on the known list but no longer differing: %s\n", file.c_str());
    for (const std::string &file : differing)
        ADD_FAILURE() << "differs from its reference decoder: " << file;
    EXPECT_GT(total.equal, 0) << "nothing was compared";
}

} // namespace
