// FLI animation playback straight into the 64 KB window of the 320 x 200
// 256-colour mode, looping until a key is pressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What was wrong with a file, found while it played: the file ends early,
// or a chunk of a type the player does not draw ends playback. Empty when
// nothing was.
struct FliDamage {
    char text[80] = {};
};

// Plays fileName into window. Each frame lasts at least minimumFrameTime
// milliseconds and at least the file's own frame time. 0 when the file
// cannot be opened; 1 when playback has ended, by a keystroke (consumed) or
// by a chunk of a type the player does not draw (also the one read where
// the file has ended). What was wrong with the file goes into damage (when
// not null), also when a keystroke ended playback.
int PlayFLI(const char *fileName, uint8_t *window, uint32_t minimumFrameTime,
            FliDamage *damage = nullptr);

// The same over a file's bytes already in memory, which must outlive the
// playback; 0 when no stream can be had over them.
int PlayFLIBytes(const uint8_t *bytes, size_t length, uint8_t *window, uint32_t minimumFrameTime,
                 FliDamage *damage = nullptr);

// One playback in progress: the player's own steps, which tests and
// benchmarks also drive one frame at a time.
struct FliPlayback {
    FILE *file = nullptr;
    char *streamBuffer = nullptr;
    uint32_t frameCount = 0;    // N: frames after the first, the ring frame not counted
    uint32_t fileFrameTime = 0; // milliseconds, from the header's speed; 0 when unset
    uint32_t frameNumber = 0;   // the frame decoded next
    long frame1Position = 0;
    bool headerCut = false; // the file ends inside its header: nothing is played
    FliDamage damage;       // the first fault found
};

// Opens the file with its own stream buffer and reads the file header:
// 1, or 0 when the file cannot be opened.
int OpenFliPlayback(FliPlayback *playback, const char *fileName);

// The same over bytes in memory, which must outlive the playback.
int OpenFliBytes(FliPlayback *playback, const uint8_t *bytes, size_t length);

// The same over a stream opened by the caller, which the playback then owns
// (null: 0).
int OpenFliStream(FliPlayback *playback, FILE *file);

// Decodes the next frame in playing order (0 to N, then 1 to N over and
// over) onto window: 1, or 0 when a chunk of another type ends playback
// (at once for a file that ends inside its header). The first fault of the
// file found goes into the playback's damage.
int ShowNextFliFrame(FliPlayback *playback, uint8_t *window);

// Closes the file, then releases the stream buffer.
void CloseFliPlayback(FliPlayback *playback);
