// The settings of the environment that bound what a load may take: the
// picture-size limit (TESSALY_MAX_MB) and the JPEG decoding library's
// working memory (JPEGMEM). The programs check them before anything else,
// so that a limit that cannot be read is never taken for the default.
#pragma once

#include <cstdint>

// The bytes a JPEGMEM text gives the JPEG decoding library: a whole number
// of thousands of bytes, or of millions with M (either case), read as the
// library itself reads it. 0 when the text is no such number: empty, 0,
// signed, other characters, or past 2^62 bytes.
uint64_t ReadJpegMemorySetting(const char *text);

// A setting that is given (not empty) but cannot be read: its name, its
// text and the forms it takes. name is null when every setting given can be
// read.
struct UnreadableSetting {
    const char *name = nullptr;
    const char *text = nullptr;
    const char *forms = nullptr;
};
UnreadableSetting FindUnreadableLoadSetting();
