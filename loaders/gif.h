// The GIF reader: decodes the first image of a "GIF87a" file into one
// palette index per pixel, with the colour table that image uses.
#pragma once

#include <cstdint>
#include <cstdio>

#include "loaders/picinfo.h"

// Reads the first image's width and height into the outputs, walking the
// file's blocks up to its image descriptor (0 for a file that ends before
// it). Returns -2 when the file cannot be opened, -1 when it does not begin
// with "GIF87" (the size is still written), 0 otherwise.
int ProbeGIF(const char *fileName, int32_t *width, int32_t *height);

// The same on a file already open from its start, for the format table: the
// result and the size go into the probe, and the cause of a refusal (a
// GIF89a file, or no GIF at all) into its status. The stream's position is
// then anywhere.
struct PictureProbe;
void ProbeGIFSize(FILE *stream, PictureProbe *probe);

// Decodes the first image into a new zero-filled buffer of width x height
// bytes, interlaced rows put in their places. When palette is not null, the
// entries of the image's colour table (local, else global) are written to
// it as 6-bit values (red, green, blue); entries past the table keep what
// the caller had there. Once the signature has passed, the palette and the
// width and height outputs are written as far as the file gives them, also
// when a later step fails. Null when the file is not a decodable GIF87
// picture.
PictureBuffer LoadGIF(const char *fileName, uint8_t *palette, int32_t *width, int32_t *height);

// The same picture as a record: Pixels8 with the image's 8-bit colour table
// in the maps (entries past the table keep their value), no descriptions and
// no comment. Returns 1 when a picture was delivered, 0 otherwise, with the
// cause in status (which may be null).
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
    // True at the start of the data and after a clear code: the next code is
    // a literal that defines no table entry.
    bool tableEmpty;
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
