/*
 * Runs outside decoders through the shell, captures what they print and parses it as a netpbm
 * picture. DecodeWithCommand judges by the picture alone and uses the wide parser here;
 * DecodeWithTool also passes on the exit status and uses ParseNetpbm. The two parsers call each
 * other: P7 goes from here to ParseNetpbm, which sends P1 to P4 back, so neither may hand over a
 * kind the other returns.
 */
#include "tests/support/reference_decode.h"

#include <cctype>

namespace {

// The next header number, past white space and comments; -1 when there is
// none.
long HeaderNumber(const std::vector<uint8_t> &b, size_t &pos) {
    SkipNetpbmSpace(b, pos);
    if (pos >= b.size() || !isdigit(b[pos])) return -1;
    long value = 0;
    // The limit on value stops a long run of digits before it can overflow a 64-bit long.
    while (pos < b.size() && isdigit(b[pos]) && value < 1000000000)
        value = value * 10 + (b[pos++] - '0');
    return value;
}

uint8_t Scale(long value, long maxval) {
    // Samples above the maximum count as full intensity. Adding half the maximum rounds to
    // nearest: 2 of 7 gives (510 + 3) / 7 = 73, where plain division would give 72.
    if (value > maxval) value = maxval;
    return static_cast<uint8_t>((value * 255 + maxval / 2) / maxval);
}

} // namespace

bool ParseAnyNetpbm(const std::vector<uint8_t> &b, RgbImage *image) {
    if (b.size() < 3 || b[0] != 'P') return false;
    const char kind = static_cast<char>(b[1]);
    if (kind == '7') return ParseNetpbm(b, image);
    if (kind < '1' || kind > '6') return false;
    size_t pos = 2;
    const long width = HeaderNumber(b, pos), height = HeaderNumber(b, pos);
    const bool bitmap = kind == '1' || kind == '4';
    // Bitmaps have no maximum in their header; reading one would swallow the first samples.
    const long maxval = bitmap ? 1 : HeaderNumber(b, pos);
    if (width <= 0 || height <= 0 || maxval <= 0 || maxval > 65535) return false;
    if (width * height > 100000000) return false;
    ++pos; // the one white-space character after the header
    const int channels = (kind == '3' || kind == '6') ? 3 : 1;
    const size_t count = static_cast<size_t>(width * height);
    std::vector<long> samples;
    samples.reserve(count * channels);
    if (kind == '4') {
        // Each raw bitmap row is padded to whole bytes, with the leftmost pixel in the top bit. At
        // width 10 a row takes 2 bytes, and x = 9 is bit 6 of the second.
        const size_t rowBytes = static_cast<size_t>((width + 7) / 8);
        if (pos + rowBytes * height > b.size()) return false;
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
                samples.push_back((b[pos + y * rowBytes + x / 8] >> (7 - x % 8)) & 1);
    } else if (kind == '5' || kind == '6') {
        const size_t bytes = maxval > 255 ? 2 : 1;
        if (pos + count * channels * bytes > b.size()) return false;
        for (size_t i = 0; i < count * channels; ++i, pos += bytes)
            samples.push_back(bytes == 2 ? b[pos] << 8 | b[pos + 1] : b[pos]);
    } else {
        // Gives back the character skipped after the header, since the plain readers below do
        // their own skipping.
        --pos;
        while (samples.size() < count * channels) {
            // Plain bitmap digits may stand without spaces: 0110 is four samples, which a number
            // reader would take as one.
            if (kind == '1') {
                while (pos < b.size() && b[pos] != '0' && b[pos] != '1')
                    ++pos;
                if (pos >= b.size()) return false;
                samples.push_back(b[pos++] - '0');
            } else {
                long v = HeaderNumber(b, pos);
                if (v < 0) return false;
                samples.push_back(v);
            }
        }
    }
    // The image is written only after every sample has been read, so a failed parse leaves it as
    // it was.
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->rgb.assign(count * 3, 0);
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            const long v = samples[i * channels + (channels == 3 ? c : 0)];
            // A PBM 1 is black.
            image->rgb[i * 3 + c] = bitmap ? (v ? 0 : 255) : Scale(v, maxval);
        }
    return true;
}

bool DecodeWithCommand(const std::string &command, RgbImage *image) {
    std::string out;
    // The inner shell puts a whole pipeline under timeout. Its 60 seconds end before RunCommand's
    // default limit, so a slow decoder is normally judged by its output and does not fail the test
    // there.
    RunCommand("timeout 60 sh -c " + Quoted(command) + " 2>/dev/null", &out);
    return ParseAnyNetpbm(std::vector<uint8_t>(out.begin(), out.end()), image);
}

int DecodeWithTool(const std::string &command, const std::string &path, RgbImage *image) {
    std::string out;
    const int status = RunCommand(CommandOn(command, path) + " 2>/dev/null", &out);
    if (!ParseNetpbm(std::vector<uint8_t>(out.begin(), out.end()), image)) return -1;
    return status;
}

std::string CommandOn(std::string command, const std::string &path) {
    const size_t at = command.find("{}");
    if (at == std::string::npos) return command;
    // The longer form is tested first so that [0] lands inside the quotes, where the shell cannot
    // take it for a file name pattern. Only the first placeholder is replaced.
    if (command.compare(at, 5, "{}[0]") == 0) return command.replace(at, 5, Quoted(path + "[0]"));
    return command.replace(at, 2, Quoted(path));
}

std::string Quoted(const std::string &path) {
    std::string q = "'";
    for (char c : path) {
        // A single quote cannot be escaped inside single quotes, so it closes them, adds an
        // escaped quote and reopens: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}
