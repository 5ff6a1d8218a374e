// The GIF reader: decodes the first image of a "GIF87a" file with a
// 256-entry global colour table into one palette index per pixel.
#pragma once

#include <cstdint>
#include <cstdio>

#include "loaders/picinfo.h"

// Reads the image width and height (bytes 786 and 788) into the outputs.
// Returns -2 when the file cannot be opened, -1 when it does not begin with
// "GIF87" (the size is still written), 0 otherwise. Bytes missing from a
// short file read as 0.
int ProbeGIF(const char *fileName, int32_t *width, int32_t *height);

// The same on a file already open; the stream's position is then anywhere.
int ProbeGIFStream(FILE *stream, int32_t *width, int32_t *height);

// Decodes the picture into a new zero-filled buffer of width x height bytes.
// When palette is not null, its 768 bytes receive the 256 colours of the
// table as 6-bit values (red, green, blue). Once the signature has passed,
// the palette and the width and height outputs are written, also when a
// later step fails. Null when the file is not a decodable GIF87 picture.
PictureBuffer LoadGIF(const char *fileName, uint8_t *palette, int32_t *width, int32_t *height);

// The same picture as a record: Pixels8 with the file's 8-bit colour table
// in the maps, no descriptions and no comment. Returns 1 when a picture was
// delivered, 0 otherwise, with the cause in status (which may be null).
int LoadGIFPicture(const char *fileName, PicInfo *info, LoadStatus *status);

// The decoder of one image's data: variable-width codes read least
// significant bit first from a chain of sub-blocks, and the string table.
struct GIFDecoder {
    FILE *file; // the image data, from its first length byte on; not owned
    int32_t minCodeSize;
    int32_t codeSize;
    int32_t clearCode;
    int32_t endCode;
    int32_t firstFree;
    int32_t nextFree;
    int32_t codeLimit;
    int32_t bitsLeft;
    uint32_t currentByte;
    int32_t blockBytesLeft;
    int32_t blockPosition;
    uint8_t block[256];
    int32_t previousCode;
    int32_t firstChar;
    bool dataEnded;
    // 4,097 holds the longest string a valid stream can build (4,096 codes
    // with a minimum code size of 2, plus the extra character of a code that
    // refers to the entry being defined).
    int32_t prefix[4097];
    uint8_t suffix[4097];
    uint8_t stack[4097];
};

// Prepares decoder for the data of file at its current position, with the
// given minimum code size (2 to 9).
void StartGIFDecoder(GIFDecoder *decoder, FILE *file, int32_t minCodeSize);

// The next code of the data. Once the data has ended it returns the end
// code; for a decoder without a file, -1.
int NextGIFCode(GIFDecoder *decoder);
