// How large a picture buffer may be: the one size check that every loader
// and the colour reduction make, in 64-bit arithmetic, before they allocate,
// and the setting that moves the limit.
#pragma once

#include <cstdint>
#include <span>

// Largest pixel buffer a picture may have, in bytes: 1 GiB, or what
// TESSALY_MAX_MB says when it is given and can be read.
uint64_t MaxPictureBytes();

// The limit that holds a picture's buffer: MaxPictureBytes(), or the
// largest byte count of a signed 32-bit integer when that is smaller.
// *bySetting tells whether the first is the one in force.
uint64_t PictureLimitInForce(bool *bySetting);

// True when width x height x bytesPerPixel is a picture that may be
// allocated: both sides positive, the byte count within a signed 32-bit
// integer and within MaxPictureBytes().
bool PictureSizeAllowed(int64_t width, int64_t height, int64_t bytesPerPixel);

// The bytes a TESSALY_MAX_MB text gives: a whole number of megabytes,
// written alone or with M, or of gigabytes with G (either case). 0 when the
// text is no such number: empty, 0, signed, other characters, or past 2^62
// bytes.
uint64_t ReadPictureLimitSetting(const char *text);

// Whole numbers with one optional unit letter, as the memory settings are
// written: digits, then nothing (each counts unitBytes) or one of the
// letters in either case (each counts the bytes beside it).
// The bytes, or 0 for anything else, for 0, and for a size past 2^62 bytes.
struct SizeUnit {
    char letter; // upper case
    uint64_t bytes;
};
uint64_t ReadSizeSetting(const char *text, uint64_t unitBytes, std::span<const SizeUnit> letters);
