// The GIF reader: decodes the first image of a "GIF87a" file with a
// 256-entry global colour table into one palette index per pixel.
#pragma once

#include <cstdint>

// Reads the image width and height (bytes 786 and 788) into the outputs.
// Returns -2 when the file cannot be opened, -1 when it does not begin with
// "GIF87" (the size is still written), 0 otherwise. Bytes missing from a
// short file read as 0.
int ProbeGIF(const char *fileName, int32_t *width, int32_t *height);

// Decodes the picture into a new zero-filled buffer of width x height bytes,
// which the caller releases with free(). When palette is not null, its 768
// bytes receive the 256 colours of the table as 6-bit values (red, green,
// blue). The width and height outputs are written as soon as they are read.
// Returns null when the file is not a decodable GIF87 picture.
uint8_t *LoadGIF(const char *fileName, uint8_t *palette, int32_t *width, int32_t *height);

// The next variable-width code of the image data that LoadGIF is decoding.
// Once the data has ended it returns the end code; outside a decode, -1.
int NextGIFCode();
