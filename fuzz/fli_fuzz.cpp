// Fuzz target: the FLI player, on bytes in memory. Each input is played twice
// into a 64 KB window: frame by frame through the player's own steps, for a
// bounded number of frames (enough to pass the ring frame and loop back to
// frame 1 of a short file), then through PlayFLI with a key already waiting,
// which ends playback after the first frame without any frame pacing. Both the
// card's retrace and the host's clock run on stepped clocks that move only
// when looked at or slept on: a wait for the retrace or for the frame's time
// takes no real time (on the real clock a wait for the retrace took up to a
// 70th of a second).
#include <cstring>

#include "anim/fli.h"
#include "fuzz/fuzz_support.h"
#include "platform/card/adapter.h"
#include "platform/host/clock.h"
#include "platform/host/key_queue.h"
#include "screen/catalogue.h"
#include "screen/modes.h"

namespace {

constexpr size_t WindowBytes = 65536;
constexpr size_t FrameBytes = 320 * 200;
constexpr int FramesPerInput = 12;
constexpr uint8_t Canary = 0xA5;

uint8_t *Window = nullptr;

// The card's clock: a microsecond a look, and a sleep moves it on at once.
int64_t CardNanoseconds = 0;
int64_t LookAtCardClock() {
    return CardNanoseconds += 1'000;
}
void SleepOnCardClock(int64_t nanoseconds) {
    CardNanoseconds += nanoseconds;
}

// Bytes past the 320 x 200 frame are written only by a black chunk, which
// clears the whole 64 KB window; a decoder never writes there.
void CheckPastTheFrame() {
    for (size_t i = FrameBytes; i < WindowBytes; ++i)
        if (Window[i] != Canary) abort();
}

bool HasBlackChunkType(const uint8_t *data, size_t size) {
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 13 && data[i + 1] == 0) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::Setup();
    setenv("TESSALY_DISPLAY", "none", 1);
    AdapterInit();
    Adapter.clockNanoseconds = LookAtCardClock;
    Adapter.sleepNanoseconds = SleepOnCardClock;
    UseSteppedClock(0);
    // The 320 x 200 mode: the whole frame lies in the first 64 KB window.
    CurrentMode = 5;
    ScreenHeight = 200;
    Window = static_cast<uint8_t *>(malloc(WindowBytes));
    return Window ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A black chunk anywhere may have cleared the window's tail as well.
    const bool mayClear = HasBlackChunkType(data, size);

    memset(Window, Canary, WindowBytes);
    FliPlayback playback;
    if (!OpenFliBytes(&playback, data, size)) abort(); // bytes in memory always open
    for (int frame = 0; frame < FramesPerInput; ++frame)
        if (!ShowNextFliFrame(&playback, Window)) break;
    CloseFliPlayback(&playback);
    if (!mayClear) CheckPastTheFrame();

    memset(Window, Canary, WindowBytes);
    ClearKeyQueue();
    const uint8_t key = 'x';
    QueueKeyBytes(&key, 1);
    if (PlayFLIBytes(data, size, Window, 0) != 1) abort();
    if (!mayClear) CheckPastTheFrame();
    ClearKeyQueue();
    return 0;
}
