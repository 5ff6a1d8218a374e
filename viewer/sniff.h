// Naming a file's format from its first eight bytes.
#pragma once

#include <cstdint>

constexpr int32_t SniffBmp = 1;
constexpr int32_t SniffGif = 2;
constexpr int32_t SniffPcx = 3;
constexpr int32_t SniffJpeg = 4;
constexpr int32_t SniffRle = 5;
constexpr int32_t SniffIris = 6;
constexpr int32_t SniffPbm = 7;
constexpr int32_t SniffFli = 8;
constexpr int32_t SniffTarga = 9;
constexpr int32_t SniffUnknown = -1;
constexpr int32_t SniffNoFile = -2;

int32_t SniffFormat(const char *fileName);
