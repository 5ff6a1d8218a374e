/*
 * Tests the two settings in a fixed order and reports the first that is given but reads as 0, so a
 * second bad one stays hidden until the first is corrected.
 */
#include "loaders/load_settings.h"

#include <cstdlib>

#include "platform/memory/picture_limit.h"

namespace {

// Set and not empty: an empty setting counts as not given.
const char *Given(const char *name) {
    const char *text = getenv(name);
    return text && *text ? text : nullptr;
}

} // namespace

uint64_t ReadJpegMemorySetting(const char *text) {
    static const SizeUnit Letters[] = {{'M', 1000000}};
    // A bare number counts thousands: "65536" gives 65,536,000 bytes, while "64M" gives
    // 64,000,000.
    return ReadSizeSetting(text, 1000, Letters);
}

UnreadableSetting FindUnreadableLoadSetting() {
    if (const char *text = Given("TESSALY_MAX_MB"); text && ReadPictureLimitSetting(text) == 0)
        return {"TESSALY_MAX_MB", text, "use megabytes, such as 512, 512M or 2G"};
    if (const char *text = Given("JPEGMEM"); text && ReadJpegMemorySetting(text) == 0)
        return {"JPEGMEM", text,
                "use thousands of bytes, such as 65536, or millions with M, such as 64M"};
    return {};
}
