// tessaly-topnm [-v] [--pam] FILE: decodes a picture with the viewer's own
// loaders and writes it to standard output in the narrowest netpbm form that
// holds it exactly (PBM, PGM or PPM), or as a PAM RGB image with --pam. A
// conversion that succeeds is silent on standard error unless -v asks for
// the descriptions and the comment a loader sets; the reason a file cannot
// be converted goes there in one line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "loaders/formats.h"
#include "loaders/input_file.h"
#include "loaders/load_settings.h"
#include "loaders/message_buffer.h"
#include "loaders/picinfo.h"
#include "loaders/sniff.h"
#include "loaders/terminal_text.h"

namespace {

constexpr int ExitConverted = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitDamaged = 3;

const char UsageText[] =
    "usage: tessaly-topnm [-v] [--pam] [FILE]\n"
    "Decodes FILE (GIF87a, BMP, PCX, JPEG, Utah RLE, SGI, PBM/PGM/PPM or Targa)\n"
    "and writes it to standard output as netpbm: PBM when the picture is only\n"
    "black and white, PGM when it is grey, PPM otherwise. FILE - (or no FILE,\n"
    "when standard input is not a terminal) reads standard input.\n"
    "\n"
    "  --pam          write a PAM (P7) RGB image instead, whatever the picture\n"
    "  -v, --verbose  describe the picture (and give its comment) on standard\n"
    "                 error; without it a conversion that succeeds writes\n"
    "                 nothing there\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "TESSALY_MAX_MB limits a picture's buffer, in megabytes (1024 by default;\n"
    "512, 512M and 2G are read); the file itself must fit it too, and the JPEG\n"
    "decoder's working memory beside the picture. JPEGMEM limits that working\n"
    "memory alone. A setting that cannot be read is refused with status 2.\n"
    "\n"
    "Exit status: 0 converted; 1 not converted (the reason on standard error)\n"
    "or the picture could not be written; 2 a wrong command line or setting;\n"
    "3 damaged: the picture was written as far as the file holds it, and a\n"
    "line on standard error says why and how many rows were decoded.\n";

// Writes the reason a file cannot be converted, in one line.
int Fail(const char *fileName, const std::string &reason) {
    fprintf(stderr, "tessaly-topnm: %s: %s\n", TerminalSafeText(fileName).c_str(),
            TerminalSafeText(reason).c_str());
    return ExitFailed;
}

std::string ReasonOf(const LoadStatus &status) {
    const LoadError error = status.error == LoadError::None ? LoadError::Damaged : status.error;
    std::string reason = LoadErrorText(error);
    if (status.detail[0]) reason += std::string(": ") + status.detail;
    return reason;
}

// --- Output ---------------------------------------------------------------

// Standard output in large writes: bytes gather in a buffer of a megabyte,
// large blocks go straight out.
struct Output {
    std::vector<uint8_t> buffer;
    size_t used = 0;
    bool failed = false;
    int error = 0; // the system's reason for the failed write
};

constexpr size_t OutputBufferSize = 1 << 20;

void WriteAll(Output &out, const uint8_t *bytes, size_t count) {
    while (count > 0 && !out.failed) {
        const ssize_t wrote = write(STDOUT_FILENO, bytes, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            out.failed = true;
            out.error = wrote < 0 ? errno : EIO;
            return;
        }
        bytes += wrote;
        count -= static_cast<size_t>(wrote);
    }
}

void Flush(Output &out) {
    WriteAll(out, out.buffer.data(), out.used);
    out.used = 0;
}

// Room for count bytes at the end of the buffer (count at most its size).
uint8_t *Reserve(Output &out, size_t count) {
    if (out.used + count > out.buffer.size()) Flush(out);
    return out.buffer.data() + out.used;
}

void Put(Output &out, const void *bytes, size_t count) {
    if (count >= out.buffer.size()) {
        Flush(out);
        WriteAll(out, static_cast<const uint8_t *>(bytes), count);
        return;
    }
    memcpy(Reserve(out, count), bytes, count);
    out.used += count;
}

void PutText(Output &out, const std::string &text) {
    Put(out, text.data(), text.size());
}

// --- Output forms ----------------------------------------------------------

// The picture's rows as the writers read them. Rows outside the band the
// loader wrote were never touched: a row of zeros stands in for them, so
// that they are not read from the picture buffer either (reading commits
// untouched memory) and a huge picture over a short file costs what the
// file holds.
struct PictureRows {
    const PicInfo &info;
    size_t rowBytes = 0;
    int32_t first = 0; // the band written, top row first
    int32_t end = 0;
    std::vector<uint8_t> zeros; // one row; empty when the band is the whole picture

    PictureRows(const PicInfo &picture, const LoadStatus &status) : info(picture) {
        rowBytes = static_cast<size_t>(picture.width) * (picture.pixelKind == Pixels24 ? 3 : 1);
        end = std::min(status.endRowWritten, picture.height);
        first = std::min(status.firstRowWritten, end);
        if (first > 0 || end < picture.height) zeros.assign(rowBytes, 0);
    }
    bool Whole() const { return zeros.empty(); }
    const uint8_t *Row(int32_t y) const {
        return y >= first && y < end ? info.pixels.get() + static_cast<size_t>(y) * rowBytes
                                     : zeros.data();
    }
};

// Every row's bytes as they stand: the band in one write, zero rows around it.
void PutRowsAsStored(Output &out, const PictureRows &rows) {
    for (int32_t y = 0; y < rows.first; ++y)
        Put(out, rows.zeros.data(), rows.rowBytes);
    Put(out, rows.Row(rows.first), rows.rowBytes * static_cast<size_t>(rows.end - rows.first));
    for (int32_t y = rows.end; y < rows.info.height; ++y)
        Put(out, rows.zeros.data(), rows.rowBytes);
}

enum class Form { Bitmap, Greymap, Pixmap };

bool IsGrey(uint8_t r, uint8_t g, uint8_t b) {
    return r == g && g == b;
}
bool IsBlackOrWhite(uint8_t r, uint8_t g, uint8_t b) {
    return IsGrey(r, g, b) && (r == 0 || r == 255);
}

// The narrowest form that holds every pixel's colour exactly. The scan of a
// colour-mapped picture stops at the first block with a pixel of the widest
// kind (colour, grey, black or white) among the colours of its table. Only
// the rows written are scanned; the others hold pixel 0.
Form NarrowestForm(const PictureRows &rows) {
    const PicInfo &info = rows.info;
    const size_t width = static_cast<size_t>(info.width);
    const size_t begin = static_cast<size_t>(rows.first) * width;
    const size_t count = static_cast<size_t>(rows.end) * width;
    const uint8_t *p = info.pixels.get();
    enum : uint8_t { BlackOrWhite, Grey, Colour };
    uint8_t widest = BlackOrWhite; // also the kind of the zero rows' black
    if (info.pixelKind == Pixels24) {
        p += 3 * begin;
        for (size_t i = begin; i < count && widest != Colour; ++i, p += 3) {
            if (!IsGrey(p[0], p[1], p[2]))
                widest = Colour;
            else if (p[0] != 0 && p[0] != 255)
                widest = Grey;
        }
    } else {
        // One bit per kind, gathered over blocks of pixels.
        uint8_t kindBit[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t r = info.mapRed[i], g = info.mapGreen[i], b = info.mapBlue[i];
            kindBit[i] = IsBlackOrWhite(r, g, b) ? 1 : IsGrey(r, g, b) ? 2 : 4;
        }
        // The scan ends once a pixel of the widest kind the table has is seen.
        unsigned widestInTable = 0;
        for (int i = 0; i < 256; ++i)
            widestInTable = std::max<unsigned>(widestInTable, kindBit[i]);
        unsigned seen = rows.Whole() ? 0 : kindBit[0];
        constexpr size_t Block = 4096;
        for (size_t start = begin; start < count && !(seen & widestInTable); start += Block) {
            const size_t end = std::min(count, start + Block);
            for (size_t i = start; i < end; ++i)
                seen |= kindBit[p[i]];
        }
        widest = (seen & 4) ? Colour : (seen & 2) ? Grey : BlackOrWhite;
    }
    return widest == Colour ? Form::Pixmap : widest == Grey ? Form::Greymap : Form::Bitmap;
}

// The grey of each pixel: red, which equals the others in a grey picture.
// For a colour-mapped picture, a table from index to grey.
struct GreySource {
    size_t step; // bytes from one pixel to the next
    uint8_t grey[256];
};

GreySource GreyOf(const PicInfo &info) {
    GreySource source{info.pixelKind == Pixels24 ? size_t{3} : size_t{1}, {}};
    for (int i = 0; i < 256; ++i)
        source.grey[i] = info.pixelKind == Pixels24 ? static_cast<uint8_t>(i) : info.mapRed[i];
    return source;
}

void WriteGreyRows(Output &out, const PictureRows &rows) {
    const PicInfo &info = rows.info;
    const GreySource source = GreyOf(info);
    const size_t width = static_cast<size_t>(info.width);
    // Indices that are their own greys (a greyscale JPEG, a PGM) go out as
    // they are, in one write.
    bool identity = source.step == 1;
    for (int i = 0; i < 256 && identity; ++i)
        identity = source.grey[i] == i;
    if (identity) {
        PutRowsAsStored(out, rows);
        return;
    }
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t *p = rows.Row(y);
        uint8_t *row = Reserve(out, width);
        if (source.step == 1) {
            for (size_t x = 0; x < width; ++x)
                row[x] = source.grey[p[x]];
        } else {
            for (size_t x = 0; x < width; ++x)
                row[x] = p[3 * x];
        }
        out.used += width;
    }
}

// PBM rows: a set bit is black, bit 7 first, each row padded to a byte.
void WriteBitRows(Output &out, const PictureRows &rows) {
    const PicInfo &info = rows.info;
    const GreySource source = GreyOf(info);
    uint8_t black[256];
    for (int i = 0; i < 256; ++i)
        black[i] = source.grey[i] == 0 ? 1 : 0;
    const size_t width = static_cast<size_t>(info.width);
    const size_t rowBytes = (width + 7) / 8;
    const size_t step = source.step;
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t *p = rows.Row(y);
        uint8_t *row = Reserve(out, rowBytes);
        size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const uint8_t *q = p + x * step;
            row[x / 8] = static_cast<uint8_t>(black[q[0]] << 7 | black[q[step]] << 6 |
                                              black[q[2 * step]] << 5 | black[q[3 * step]] << 4 |
                                              black[q[4 * step]] << 3 | black[q[5 * step]] << 2 |
                                              black[q[6 * step]] << 1 | black[q[7 * step]]);
        }
        if (x < width) {
            unsigned bits = 0;
            for (size_t k = 0; x + k < width; ++k)
                bits |= static_cast<unsigned>(black[p[(x + k) * step]]) << (7 - k);
            row[x / 8] = static_cast<uint8_t>(bits);
        }
        out.used += rowBytes;
    }
}

void WriteRgbRows(Output &out, const PictureRows &rows) {
    const PicInfo &info = rows.info;
    const size_t width = static_cast<size_t>(info.width);
    if (info.pixelKind == Pixels24) {
        PutRowsAsStored(out, rows);
        return;
    }
    uint8_t colours[256][3];
    for (int i = 0; i < 256; ++i) {
        colours[i][0] = info.mapRed[i];
        colours[i][1] = info.mapGreen[i];
        colours[i][2] = info.mapBlue[i];
    }
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t *p = rows.Row(y);
        uint8_t *row = Reserve(out, width * 3);
        for (size_t x = 0; x < width; ++x)
            memcpy(row + 3 * x, colours[p[x]], 3);
        out.used += width * 3;
    }
}

// Writes the picture to standard output; false after a failed write, with
// the system's reason in *writeError.
bool WritePicture(const PicInfo &info, const LoadStatus &status, bool pam, int *writeError) {
    Output out;
    const PictureRows rows(info, status);
    // A row of RGB must fit the buffer; a small picture needs no more than
    // itself (the buffer is zeroed when made).
    const size_t rgbRow = static_cast<size_t>(info.width) * 3;
    const size_t largest = rgbRow * static_cast<size_t>(info.height) + 64;
    out.buffer.resize(std::max(std::min(OutputBufferSize, largest), rgbRow));
    const std::string size = std::to_string(info.width) + " " + std::to_string(info.height);
    if (pam) {
        PutText(out, "P7\nWIDTH " + std::to_string(info.width) + "\nHEIGHT " +
                         std::to_string(info.height) +
                         "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
        WriteRgbRows(out, rows);
    } else {
        switch (NarrowestForm(rows)) {
        case Form::Bitmap:
            PutText(out, "P4\n" + size + "\n");
            WriteBitRows(out, rows);
            break;
        case Form::Greymap:
            PutText(out, "P5\n" + size + "\n255\n");
            WriteGreyRows(out, rows);
            break;
        case Form::Pixmap:
            PutText(out, "P6\n" + size + "\n255\n");
            WriteRgbRows(out, rows);
            break;
        }
    }
    Flush(out);
    *writeError = out.error;
    return !out.failed;
}

// A write that failed, in one line with the system's reason.
int FailWrite(int error) {
    fprintf(stderr, "tessaly-topnm: write error: %s\n", strerror(error));
    return ExitFailed;
}

// The line that says a picture written is damaged, after it; true when there
// was damage to say.
bool SayDamage(const char *fileName, const PicInfo &info, const LoadStatus &status) {
    const std::string damage = DamageText(status, info.height);
    if (damage.empty()) return false;
    Fail(fileName, damage);
    return true;
}

// --- Messages ----------------------------------------------------------------

// Writes text to standard error as lines, control characters escaped, the
// last line ended.
void WriteLines(const std::string &text) {
    if (text.empty()) return;
    std::string safe = TerminalSafeText(text, true);
    if (safe.back() != '\n') safe += '\n';
    fputs(safe.c_str(), stderr);
}

// The loaders' messages, already safe for a terminal (their error routines
// escape the file names in them), as lines.
void WriteMessages(std::string text) {
    if (text.empty()) return;
    if (text.back() != '\n') text += '\n';
    fputs(text.c_str(), stderr);
}

// A loader's description as one tidy line: runs of spaces made one, none at
// either end ("Color  JPEG. " becomes "Color JPEG.").
std::string TidyDescription(const char *text, size_t size) {
    std::string tidy;
    for (size_t i = 0; i < size && text[i]; ++i) {
        if (text[i] == ' ') {
            if (!tidy.empty() && tidy.back() != ' ') tidy += ' ';
        } else {
            tidy += text[i];
        }
    }
    if (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
    return tidy;
}

void Describe(const PicInfo &info) {
    WriteLines(TidyDescription(info.infoShort, sizeof info.infoShort));
    WriteLines(TidyDescription(info.infoLong, sizeof info.infoLong));
    if (info.comment) WriteLines(info.comment.get());
}

// Reads the file once, loads the picture from its bytes and writes it;
// returns the exit status.
int Convert(const char *fileName, bool pam, bool verbose) {
    const char *name = InputDisplayName(fileName);
    InputFile input;
    LoadStatus readStatus;
    if (!ReadInputFile(fileName, &input, &readStatus)) return Fail(name, ReasonOf(readStatus));
    const PictureProbe probe = ProbeBytes(input.bytes);
    const PictureFormat *format = FormatOfCode(probe.format);
    if (!format || probe.status.error != LoadError::None) return Fail(name, ReasonOf(probe.status));
    if (format->animation)
        return Fail(name, std::string("an ") + format->name + " animation, not a still picture");
    if (!format->load) return Fail(name, "no loader for this format in this build");

    // The loader's messages are gathered, so that standard output holds
    // nothing but the picture; they follow on standard error.
    MessageBuffer messages;
    PicInfo info;
    LoadStatus status;
    status.messages = messages.stream;
    status.input = &input.bytes;
    format->load(name, &info, &status);
    if (!info.pixels) return Fail(name, ReasonOf(status));
    WriteMessages(GatheredMessages(&messages));
    if (verbose) Describe(info);
    int writeError = 0;
    if (!WritePicture(info, status, pam, &writeError)) return FailWrite(writeError);
    return SayDamage(name, info, status) ? ExitDamaged : ExitConverted;
}

} // namespace

int main(int argc, char **argv) {
    bool pam = false;
    bool verbose = false;
    const char *fileName = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            if (strcmp(arg, "--") == 0) {
                optionsEnded = true;
            } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
                fputs(UsageText, stdout);
                return fflush(stdout) == 0 ? ExitConverted : FailWrite(errno);
            } else if (strcmp(arg, "--version") == 0) {
                printf("tessaly-topnm %s\n", TESSALY_VERSION);
                return fflush(stdout) == 0 ? ExitConverted : FailWrite(errno);
            } else if (strcmp(arg, "--pam") == 0) {
                pam = true;
            } else if (strcmp(arg, "-v") == 0 || strcmp(arg, "--verbose") == 0) {
                verbose = true;
            } else {
                fprintf(stderr, "tessaly-topnm: unknown option %s\n%s",
                        TerminalSafeText(arg).c_str(), UsageText);
                return ExitUsage;
            }
            continue;
        }
        if (fileName) {
            fprintf(stderr, "tessaly-topnm: one file at a time\n%s", UsageText);
            return ExitUsage;
        }
        fileName = arg;
    }
    // No file: standard input, unless a user at a terminal would be left
    // waiting for a picture to be typed.
    if (!fileName && !isatty(STDIN_FILENO)) fileName = StandardInputName;
    if (!fileName) {
        fputs(UsageText, stderr);
        return ExitUsage;
    }
    if (const UnreadableSetting setting = FindUnreadableLoadSetting(); setting.name) {
        fprintf(stderr, "tessaly-topnm: %s=%s is not a memory limit; %s\n", setting.name,
                TerminalSafeText(setting.text).c_str(), setting.forms);
        return ExitUsage;
    }
    return Convert(fileName, pam, verbose);
}
