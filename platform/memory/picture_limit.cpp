/*
 * Turns a text setting into a byte limit and checks picture dimensions against it. MaxPictureBytes
 * reads the environment again on each call and replaces the 0 that unreadable text yields with the
 * default.
 */
#include "platform/memory/picture_limit.h"

#include <cstdlib>

namespace {

constexpr uint64_t DefaultPictureBytes = uint64_t{1} << 30;
constexpr uint64_t LargestSettingBytes = uint64_t{1} << 62;

} // namespace

uint64_t ReadSizeSetting(const char *text, uint64_t unitBytes, std::span<const SizeUnit> letters) {
    if (!text || *text < '0' || *text > '9') return 0;
    uint64_t count = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        count = count * 10 + static_cast<uint64_t>(*text - '0');
        if (count > LargestSettingBytes) return 0;
    }
    uint64_t factor = unitBytes;
    if (*text != '\0') {
        const char letter = (*text >= 'a' && *text <= 'z') ? static_cast<char>(*text - 32) : *text;
        factor = 0;
        for (const SizeUnit &unit : letters)
            if (unit.letter == letter) factor = unit.bytes;
        // No listed letter matched, or more text follows the letter, as in 5MB.
        if (factor == 0 || text[1] != '\0') return 0;
    }
    // Dividing the limit keeps this test from wrapping: with M, counts up to 2^42 pass.
    if (count == 0 || count > LargestSettingBytes / factor) return 0;
    return count * factor;
}

uint64_t ReadPictureLimitSetting(const char *text) {
    static const SizeUnit Letters[] = {{'M', uint64_t{1} << 20}, {'G', uint64_t{1} << 30}};
    return ReadSizeSetting(text, uint64_t{1} << 20, Letters);
}

uint64_t MaxPictureBytes() {
    const uint64_t setting = ReadPictureLimitSetting(getenv("TESSALY_MAX_MB"));
    return setting != 0 ? setting : DefaultPictureBytes;
}

uint64_t PictureLimitInForce(bool *bySetting) {
    const uint64_t limit = MaxPictureBytes();
    *bySetting = limit <= INT32_MAX;
    // 2047M stays in force, while 2G is one byte past INT32_MAX and gives way to it.
    return *bySetting ? limit : uint64_t{INT32_MAX};
}

bool PictureSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
    if (width > INT32_MAX || height > INT32_MAX) return false;
    // Sides below 2^31 give a product below 2^62, so this cannot wrap.
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (bytes > INT32_MAX) return false;
    bytes *= static_cast<uint64_t>(bytesPerPixel);
    return bytes <= INT32_MAX && bytes <= MaxPictureBytes();
}
