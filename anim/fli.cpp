#include "anim/fli.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/host/clock.h"
#include "platform/host/keyboard.h"
#include "platform/memory/byte_order.h"
#include "platform/memory/memory_stream.h"
#include "screen/drawing.h"
#include "screen/palette.h"

namespace {

constexpr uint32_t FrameWidth = 320;
constexpr uint32_t FrameHeight = 200;
constexpr uint32_t FrameBytes = FrameWidth * FrameHeight;
// The video window; in the 320 x 200 mode the screen's clear fills it once.
constexpr uint32_t WindowBytes = 65536;

constexpr uint32_t FileHeaderBytes = 128;
constexpr uint32_t FrameHeaderBytes = 16;
constexpr uint32_t ChunkHeaderBytes = 6;

constexpr uint16_t ChunkColour = 11;
constexpr uint16_t ChunkLineDelta = 12;
constexpr uint16_t ChunkBlack = 13;
constexpr uint16_t ChunkByteRun = 15;
constexpr uint16_t ChunkCopy = 16;

constexpr size_t StreamBufferBytes = 8192;
constexpr size_t SmallStreamBufferBytes = 4096;

// The header's speed counts ticks of 1/70 s.
constexpr uint32_t SpeedTicksPerSecond = 70;

// Bytes read from the stream, counted so that a chunk whose data has an odd
// length can skip its pad byte. Past the end of the file every byte reads
// as 0xFF, so counts read there are large but bounded by the frame.
struct ChunkInput {
    FILE *file;
    uint32_t taken;
};

uint8_t TakeByte(ChunkInput &in) {
    ++in.taken;
    return static_cast<uint8_t>(getc_unlocked(in.file));
}

uint16_t TakeWord(ChunkInput &in) {
    const uint32_t low = TakeByte(in);
    return static_cast<uint16_t>(low | static_cast<uint32_t>(TakeByte(in)) << 8);
}

void TakeBytes(ChunkInput &in, uint8_t *to, uint32_t count) {
    in.taken += count;
    // The stream is this player's alone: its lock is not needed.
    const size_t got = fread_unlocked(to, 1, count, in.file);
    if (got < count) memset(to + got, 0xFF, count - got);
}

// The pixels of a run starting at `at` that still lie inside the frame.
uint32_t RoomFrom(uint32_t at, uint32_t count) {
    return at < FrameBytes ? std::min(count, FrameBytes - at) : 0;
}

// Each run writes what fits inside the frame and reports whether all of it
// did; a run that passes the frame's edge ends its chunk there.
bool FillRun(uint8_t *window, uint32_t at, uint32_t count, uint8_t value) {
    const uint32_t fits = RoomFrom(at, count);
    if (fits > 0) memset(window + at, value, fits);
    return fits == count;
}

bool CopyRun(ChunkInput &in, uint8_t *window, uint32_t at, uint32_t count) {
    const uint32_t fits = RoomFrom(at, count);
    if (fits > 0) TakeBytes(in, window + at, fits);
    return fits == count;
}

// Colour packets: a number of colours to skip, a number to set (0 for 256),
// then red, green, blue of each as 6-bit values. The DAC is loaded once, at
// the end. False when a colour past the 256th ends the chunk.
bool LoadColours(ChunkInput &in) {
    bool whole = true;
    uint32_t colour = 0;
    for (uint32_t packets = TakeWord(in); packets > 0 && whole; --packets) {
        colour += TakeByte(in);
        uint32_t count = TakeByte(in);
        if (count == 0) count = 256;
        for (; count > 0; --count, ++colour) {
            if (colour >= 256) {
                whole = false;
                break;
            }
            TakeBytes(in, WorkPalette + 3 * colour, 3);
        }
    }
    SetPalette();
    return whole;
}

// How a chunk's drawing ended.
enum class ChunkEnd {
    Whole,       // every byte of it read
    AtFrameEdge, // a run passed the frame's edge: reading stopped there
    PastLastLine // a line past the frame's last was named: skip to the next chunk
};

// Changed lines from a first line on. On each line, packets of a skip
// (pixels to the right), then a signed size: above 0 copies that many bytes,
// 0 or below writes one byte -size times.
ChunkEnd DrawLineDelta(ChunkInput &in, uint8_t *window) {
    uint32_t line = TakeWord(in);
    for (uint32_t lines = TakeWord(in); lines > 0; --lines, ++line) {
        if (line >= FrameHeight) return ChunkEnd::PastLastLine;
        uint32_t at = line * FrameWidth;
        for (uint32_t packets = TakeByte(in); packets > 0; --packets) {
            at += TakeByte(in);
            const int32_t size = static_cast<int8_t>(TakeByte(in));
            if (size > 0) {
                if (!CopyRun(in, window, at, static_cast<uint32_t>(size)))
                    return ChunkEnd::AtFrameEdge;
                at += static_cast<uint32_t>(size);
            } else {
                const uint8_t value = TakeByte(in);
                if (!FillRun(window, at, static_cast<uint32_t>(-size), value))
                    return ChunkEnd::AtFrameEdge;
                at += static_cast<uint32_t>(-size);
            }
        }
    }
    return ChunkEnd::Whole;
}

// The whole frame, 200 lines of packets; the position runs on from line to
// line. A size below 0 copies -size bytes, 0 or above writes one byte size
// times.
bool DrawByteRun(ChunkInput &in, uint8_t *window) {
    uint32_t at = 0;
    for (uint32_t line = 0; line < FrameHeight; ++line) {
        for (uint32_t packets = TakeByte(in); packets > 0; --packets) {
            const int32_t size = static_cast<int8_t>(TakeByte(in));
            if (size < 0) {
                if (!CopyRun(in, window, at, static_cast<uint32_t>(-size))) return false;
                at += static_cast<uint32_t>(-size);
            } else {
                const uint8_t value = TakeByte(in);
                if (!FillRun(window, at, static_cast<uint32_t>(size), value)) return false;
                at += static_cast<uint32_t>(size);
            }
        }
    }
    return true;
}

// Reads and draws one chunk. Its size field is used only to skip the rest
// of a line delta that names a line past the frame's last: otherwise each
// decoder takes exactly the bytes it parses. 0 when the chunk's type ends
// playback, with the type in *endType. *cleared tells whether the frame has
// had a black chunk already.
int DecodeChunk(FILE *file, uint8_t *window, bool *cleared, uint16_t *endType) {
    ChunkInput in{file, 0};
    uint8_t header[ChunkHeaderBytes];
    TakeBytes(in, header, ChunkHeaderBytes);
    in.taken = 0;
    bool whole = true;
    const uint16_t type = LE16At(header + 4);
    switch (type) {
    case ChunkColour: whole = LoadColours(in); break;
    case ChunkLineDelta: {
        const ChunkEnd end = DrawLineDelta(in, window);
        if (end == ChunkEnd::PastLastLine) {
            // The next chunk starts where the header says, when that lies
            // ahead (a size that points back is not followed).
            const uint32_t size = LE32At(header);
            if (size > ChunkHeaderBytes + in.taken)
                fseek(file, static_cast<long>(size - ChunkHeaderBytes - in.taken), SEEK_CUR);
            return 1;
        }
        whole = end == ChunkEnd::Whole;
        break;
    }
    case ChunkBlack:
        // The screen's clear waits for the display's retrace. Once a frame
        // has waited, further black chunks in it clear the window at once:
        // six bytes each, a few thousand of them would otherwise hold the
        // player for minutes without a look at the keyboard.
        if (*cleared)
            memset(window, 0, WindowBytes);
        else
            ClearScreen(window, 0);
        *cleared = true;
        return 1;
    case ChunkByteRun: whole = DrawByteRun(in, window); break;
    case ChunkCopy: TakeBytes(in, window, FrameBytes); return 1;
    default:
        // Also the type read at the end of the file.
        *endType = type;
        return 0;
    }
    // A chunk cut at the frame's edge is left where its reading stopped.
    if (whole && (in.taken & 1) != 0) TakeByte(in);
    return 1;
}

// One frame: a 16-byte header whose size, when not 0, lets its chunks be
// read. 0 when a chunk ends playback, with its type in *endType.
int DecodeFrame(FILE *file, uint8_t *window, uint16_t *endType) {
    ChunkInput in{file, 0};
    uint8_t header[FrameHeaderBytes];
    TakeBytes(in, header, FrameHeaderBytes);
    if (LE32At(header) == 0) return 1;
    bool cleared = false;
    for (uint32_t chunks = LE16At(header + 6); chunks > 0; --chunks)
        if (!DecodeChunk(file, window, &cleared, endType)) return 0;
    return 1;
}

// Notes the first fault of the file found, in the frame just decoded: the
// file's end met inside it (or before its first byte), or the chunk type
// that ended playback. Frames are counted from 1, the ring frame among
// them.
void NoteFrameFault(FliPlayback *playback, bool going, uint16_t endType, bool frameStarted) {
    if (playback->damage.text[0]) return;
    const unsigned frame = playback->frameNumber + 1;
    const unsigned frames = playback->frameCount + 1;
    FliDamage &damage = playback->damage;
    if (feof(playback->file))
        snprintf(damage.text, sizeof damage.text, "file ends %s frame %u of %u",
                 frameStarted ? "in" : "before", frame, frames);
    else if (!going)
        snprintf(damage.text, sizeof damage.text, "chunk of unknown type %u in frame %u of %u",
                 endType, frame, frames);
}

// Tests the keyboard at once and then for as long as the frame's time runs,
// sleeping until a key comes or the frame is due (the unsigned difference
// survives the counter's wrap). A keystroke found is consumed whole: a
// prefixed key comes as two codes.
bool KeyEndsFrame(uint32_t start, uint32_t frameTime) {
    if (!WaitKeyUntil(start + frameTime)) return false;
    const uint8_t code = ReadKey();
    if (code == KeyPrefixExtended || code == KeyPrefixCursor) ReadKey();
    return true;
}

} // namespace

int OpenFliPlayback(FliPlayback *playback, const char *fileName) {
    return OpenFliStream(playback, fopen(fileName, "rb"));
}

int OpenFliBytes(FliPlayback *playback, const uint8_t *bytes, size_t length) {
    return OpenFliStream(playback, OpenMemoryStream(bytes, length));
}

int OpenFliStream(FliPlayback *playback, FILE *file) {
    *playback = FliPlayback{};
    if (!file) return 0;
    size_t bufferBytes = StreamBufferBytes;
    char *buffer = static_cast<char *>(malloc(bufferBytes));
    if (!buffer) {
        bufferBytes = SmallStreamBufferBytes;
        buffer = static_cast<char *>(malloc(bufferBytes));
    }
    if (buffer && setvbuf(file, buffer, _IOFBF, bufferBytes) != 0) {
        free(buffer);
        buffer = nullptr;
    }
    playback->file = file;
    playback->streamBuffer = buffer;

    ChunkInput in{file, 0};
    uint8_t header[FileHeaderBytes];
    TakeBytes(in, header, FileHeaderBytes);
    playback->frameCount = LE16At(header + 6);
    playback->fileFrameTime = LE16At(header + 16) * 1000 / SpeedTicksPerSecond;
    if (feof(file)) {
        // The frame count and speed are not all there: nothing to play.
        playback->headerCut = true;
        snprintf(playback->damage.text, sizeof playback->damage.text,
                 "file shorter than the header");
    }
    return 1;
}

int ShowNextFliFrame(FliPlayback *playback, uint8_t *window) {
    if (playback->headerCut) return 0;
    if (playback->frameNumber > playback->frameCount) {
        // With no frames after the first there is nothing to loop over:
        // the first picture stays.
        if (playback->frameCount == 0) return 1;
        fseek(playback->file, playback->frame1Position, SEEK_SET);
        playback->frameNumber = 1;
    }
    // A frame whose first byte is missing is not there at all.
    const bool frameStarted = ungetc(getc_unlocked(playback->file), playback->file) != EOF;
    uint16_t endType = 0;
    const int going = DecodeFrame(playback->file, window, &endType);
    NoteFrameFault(playback, going, endType, frameStarted);
    if (playback->frameNumber == 0) playback->frame1Position = ftell(playback->file);
    ++playback->frameNumber;
    return going;
}

void CloseFliPlayback(FliPlayback *playback) {
    if (playback->file) fclose(playback->file);
    free(playback->streamBuffer);
    *playback = FliPlayback{};
}

namespace {

// Plays an opened playback until a key or a chunk of another type ends it,
// then closes it.
void PlayOpened(FliPlayback &playback, uint8_t *window, uint32_t minimumFrameTime,
                FliDamage *damage) {
    const uint32_t frameTime = std::max(playback.fileFrameTime, minimumFrameTime);
    while (true) {
        const uint32_t start = MillisecondCounter();
        if (!ShowNextFliFrame(&playback, window)) break;
        if (KeyEndsFrame(start, frameTime)) break;
    }
    if (damage) *damage = playback.damage;
    CloseFliPlayback(&playback);
}

} // namespace

int PlayFLI(const char *fileName, uint8_t *window, uint32_t minimumFrameTime, FliDamage *damage) {
    FliPlayback playback;
    if (!OpenFliPlayback(&playback, fileName)) return 0;
    PlayOpened(playback, window, minimumFrameTime, damage);
    return 1;
}

int PlayFLIBytes(const uint8_t *bytes, size_t length, uint8_t *window, uint32_t minimumFrameTime,
                 FliDamage *damage) {
    FliPlayback playback;
    if (!OpenFliBytes(&playback, bytes, length)) return 0;
    PlayOpened(playback, window, minimumFrameTime, damage);
    return 1;
}
