#include "anim/fli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/key_queue.h"
#include "platform/host/keyboard.h"
#include "screen/catalogue.h"
#include "screen/modes.h"
#include "screen/palette.h"
#include "tests/support/fli_fixtures.h"
#include "tests/support/reference_decode.h"
#include "tests/support/requirements.h"
#include "tests/support/test_files.h"

namespace {

constexpr uint16_t TypeColour = 11, TypeLineDelta = 12, TypeBlack = 13, TypeByteRun = 15,
                   TypeCopy = 16;

// The window's bytes past the 64,000 of the frame: the player never writes
// them (only a black chunk's screen clear fills the whole window).
constexpr uint8_t Guard = 0xA5;

// A line delta chunk that sets the first `values.size()` pixels of line 0:
// a chunk drawn after the one under test, to show where reading went on.
FliBytes MarkerChunk(const FliBytes &values) {
    FliBytes data = {0, 0, 1, 0, 1, 0, static_cast<uint8_t>(values.size())};
    data.insert(data.end(), values.begin(), values.end());
    return FliChunk(TypeLineDelta, data);
}

FliBytes Bytes(std::initializer_list<int> values) {
    FliBytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<FliPicture> TestPictures() {
    std::vector<FliPicture> pictures;
    uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0xFF;
    };
    FliPicture base(FliPixels);
    for (int y = 0; y < FliHeight; ++y)
        for (int x = 0; x < FliWidth; ++x)
            base[y * FliWidth + x] = static_cast<uint8_t>(x / 8 + y / 5 * 3);
    pictures.push_back(base);
    for (int k = 1; k < 6; ++k) {
        FliPicture p = pictures.back();
        // A moving box of noise, a few scattered pixels and a long flat band.
        for (int y = 20 * k; y < 20 * k + 40; ++y)
            for (int x = 30 * k; x < 30 * k + 90; ++x)
                p[y * FliWidth + x] = static_cast<uint8_t>(random() % 4 == 0 ? random() : 200);
        for (int i = 0; i < 50; ++i)
            p[(random() << 8 | random()) % FliPixels] = static_cast<uint8_t>(random());
        for (int x = 0; x < FliWidth; ++x)
            p[(190 - k) * FliWidth + x] = static_cast<uint8_t>(k);
        pictures.push_back(p);
    }
    return pictures;
}

FliBytes TestPalette() {
    FliBytes palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i % 64);
        palette[i * 3 + 1] = static_cast<uint8_t>((i * 5) % 64);
        palette[i * 3 + 2] = static_cast<uint8_t>(63 - i % 64);
    }
    return palette;
}

class FliPlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TESSALY_DISPLAY", "none", 1);
        CurrentMode = 5;
        ScreenHeight = 200;
        ClearKeyQueue();
        memset(WorkPalette, 0, sizeof WorkPalette);
        window.assign(65536, 0);
        memset(window.data() + FliPixels, guard, window.size() - FliPixels);
    }

    std::string Write(const FliBytes &file) { return TempFileOf(file, "anim.fli"); }

    // Decodes `count` frames in playing order; the step results, in order.
    // What the playback found wrong with the file goes into `damage`.
    std::vector<int> Steps(const std::string &path, int count) {
        std::vector<int> results;
        FliPlayback playback;
        EXPECT_EQ(OpenFliPlayback(&playback, path.c_str()), 1);
        for (int i = 0; i < count; ++i)
            results.push_back(ShowNextFliFrame(&playback, window.data()));
        damage = playback.damage.text;
        CloseFliPlayback(&playback);
        return results;
    }

    // Decodes frame 0 of a one-frame file made of these chunks.
    int FirstFrame(const std::vector<FliBytes> &chunks) {
        return Steps(Write(FliFile({FliFrame(chunks)})), 1)[0];
    }

    bool GuardIntact() const {
        for (size_t i = FliPixels; i < window.size(); ++i)
            if (window[i] != guard) return false;
        return true;
    }

    uint8_t At(int x, int y) const { return window[y * FliWidth + x]; }

    std::vector<uint8_t> window;
    uint8_t guard = Guard;
    std::string damage;
};

TEST_F(FliPlayer, ColourPacketsSetTheColoursTheyNameAndLoadTheDac) {
    struct Case {
        const char *what;
        std::vector<FliColourPacket> packets;
        std::vector<int> colours; // the colours set, in data order
    };
    FliBytes all(768);
    for (int i = 0; i < 768; ++i)
        all[i] = static_cast<uint8_t>((i * 7 + 1) % 64);
    const std::vector<Case> cases = {
        {"skip 10 count 2", {{10, Bytes({1, 2, 3, 4, 5, 6})}}, {10, 11}},
        {"count 0 sets 256", {{0, all}}, {}},
        {"odd colour count, pad byte", {{3, Bytes({9, 8, 7})}}, {3}},
        {"position runs on over packets",
         {{1, Bytes({1, 1, 1})}, {2, Bytes({2, 2, 2, 3, 3, 3})}},
         {1, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        memset(WorkPalette, 0x3F, sizeof WorkPalette);
        ASSERT_EQ(
            FirstFrame({FliChunk(TypeColour, FliColourData(c.packets)), MarkerChunk({0x55, 0x66})}),
            1);
        uint8_t expected[768];
        memset(expected, 0x3F, sizeof expected);
        if (c.colours.empty()) {
            memcpy(expected, all.data(), 768);
        } else {
            size_t k = 0;
            for (const FliColourPacket &p : c.packets)
                for (size_t i = 0; i < p.rgb.size(); ++i, ++k)
                    expected[c.colours[k / 3] * 3 + k % 3] = p.rgb[i];
        }
        EXPECT_EQ(memcmp(WorkPalette, expected, 768), 0);
        for (int colour = 0; colour < 256; ++colour) {
            uint8_t r, g, b;
            ReadDacEntry(colour, &r, &g, &b);
            ASSERT_EQ(r, expected[colour * 3]) << colour;
            ASSERT_EQ(g, expected[colour * 3 + 1]) << colour;
            ASSERT_EQ(b, expected[colour * 3 + 2]) << colour;
        }
        EXPECT_EQ(At(0, 0), 0x55);
        EXPECT_EQ(At(1, 0), 0x66);
    }
}

TEST_F(FliPlayer, LineDeltaPackets) {
    struct Span {
        int offset; // from the start of the frame
        FliBytes values;
    };
    struct Case {
        const char *what;
        FliBytes data;
        std::vector<Span> writes; // applied in order
    };
    const FliBytes ramp = Bytes({1, 2, 3});
    const std::vector<Case> cases = {
        {"copy after a skip", Bytes({2, 0, 1, 0, 1, 5, 3, 1, 2, 3}), {{2 * 320 + 5, ramp}}},
        {"size -128 writes 128 pixels",
         Bytes({3, 0, 1, 0, 1, 0, 0x80, 9}),
         {{3 * 320, FliBytes(128, 9)}}},
        {"size 0 takes one byte and writes nothing",
         Bytes({0, 0, 1, 0, 2, 4, 0, 0x77, 0, 1, 8}),
         {{4, Bytes({8})}}},
        {"skips are unsigned and runs go on into the next row",
         Bytes({10, 0, 1, 0, 3, 200, 0xFF, 6, 100, 0xFE, 7, 10, 0xF6, 8}),
         {{10 * 320 + 200, Bytes({6})},
          {10 * 320 + 301, Bytes({7, 7})},
          {10 * 320 + 313, FliBytes(10, 8)}}},
        {"each line starts at its own row",
         Bytes({5, 0, 2, 0, 2, 255, 0xF6, 1, 55, 0xF6, 1, 1, 1, 1, 2}),
         {{5 * 320 + 255, FliBytes(10, 1)}, {6 * 320, FliBytes(10, 1)}, {6 * 320 + 1, Bytes({2})}}},
        {"odd data length, pad byte",
         Bytes({7, 0, 1, 0, 1, 0, 2, 1, 2}),
         {{7 * 320, Bytes({1, 2})}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(FirstFrame({FliChunk(TypeLineDelta, c.data), MarkerChunk({0x55})}), 1);
        std::vector<uint8_t> expected(FliPixels, 0);
        expected[0] = 0x55;
        for (const Span &w : c.writes)
            std::copy(w.values.begin(), w.values.end(), expected.begin() + w.offset);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), window.begin()));
        EXPECT_TRUE(GuardIntact());
    }
}

TEST_F(FliPlayer, ByteRunFillsTheFrameWithAPositionThatRunsOn) {
    // Line 0 gives 330 pixels and line 199 only 310: the position is not
    // reset at a line's start. Line 1 holds a size-0 packet, and line 0 a
    // longer copy, which makes the data's length odd.
    FliBytes data;
    std::vector<uint8_t> expected;
    for (int y = 0; y < FliHeight; ++y) {
        const int last = y == 0 ? 100 : y == 199 ? 80 : 90;
        FliBytes packets = Bytes({4, 100, y, 0xFD, 1, 2, 3, 127, 4, last, 5});
        if (y == 0) packets = Bytes({4, 100, y, 0xFC, 1, 2, 3, 3, 126, 4, last, 5});
        if (y == 1) packets = Bytes({5, 100, y, 0, 0x99, 0xFD, 1, 2, 3, 127, 4, last, 5});
        data.insert(data.end(), packets.begin(), packets.end());
        expected.insert(expected.end(), 100, static_cast<uint8_t>(y));
        expected.insert(expected.end(), {1, 2, 3});
        if (y == 0) expected.push_back(3);
        expected.insert(expected.end(), y == 0 ? 126 : 127, 4);
        expected.insert(expected.end(), last, 5);
    }
    ASSERT_EQ(expected.size(), size_t{FliPixels});
    ASSERT_EQ(data.size() % 2, 1u);
    ASSERT_EQ(FirstFrame({FliChunk(TypeByteRun, data), MarkerChunk({0xEE})}), 1);
    expected[0] = 0xEE;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), window.begin()));
    EXPECT_TRUE(GuardIntact());
}

TEST_F(FliPlayer, CopyAndBlackChunks) {
    FliBytes picture(FliPixels);
    for (int i = 0; i < FliPixels; ++i)
        picture[i] = static_cast<uint8_t>(i * 13 >> 4);
    ASSERT_EQ(FirstFrame({FliChunk(TypeCopy, picture), MarkerChunk({0x44})}), 1);
    picture[0] = 0x44;
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), window.begin()));
    EXPECT_TRUE(GuardIntact());

    memset(window.data(), 0x33, window.size());
    ASSERT_EQ(FirstFrame({FliChunk(TypeBlack, {}), MarkerChunk({0x44})}), 1);
    EXPECT_EQ(At(0, 0), 0x44);
    for (int i = 1; i < FliPixels; ++i)
        ASSERT_EQ(window[i], 0) << i;
}

TEST_F(FliPlayer, FramesPlayInRingOrderAndSizeZeroFramesDrawNothing) {
    // Frame k marks pixel 0 with 100 + k; frame 2 has size 0 but a chunk
    // count, and its chunks are not read.
    std::vector<FliBytes> frames;
    for (int k = 0; k <= 3; ++k)
        frames.push_back(FliFrame({MarkerChunk({static_cast<uint8_t>(100 + k)})}));
    FliBytes sizeZero = FliFrame({});
    sizeZero[0] = 0;
    sizeZero[6] = 5;
    frames[2] = sizeZero;
    const std::string path = Write(FliFile(frames));
    FliPlayback playback;
    ASSERT_EQ(OpenFliPlayback(&playback, path.c_str()), 1);
    std::vector<int> shown;
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(ShowNextFliFrame(&playback, window.data()), 1);
        shown.push_back(window[0]);
    }
    CloseFliPlayback(&playback);
    EXPECT_EQ(shown, (std::vector<int>{100, 101, 101, 103, 101, 101, 103, 101, 101}));
}

TEST_F(FliPlayer, ChunksOfOtherTypesEndPlayback) {
    for (uint16_t type : {uint16_t{4}, uint16_t{7}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(type);
        SetUp();
        const std::string path = Write(FliFile(
            {FliFrame({MarkerChunk({1}), FliChunk(type, Bytes({0, 0})), MarkerChunk({2, 2})}),
             FliFrame({MarkerChunk({3})})}));
        EXPECT_EQ(Steps(path, 1), std::vector<int>{0});
        EXPECT_EQ(At(0, 0), 1);
        EXPECT_EQ(At(1, 0), 0);
        const std::string said =
            "chunk of unknown type " + std::to_string(type) + " in frame 1 of 2";
        EXPECT_EQ(damage, said);

        // PlayFLI ends before its key test: the waiting key stays.
        const uint8_t key = 'x';
        QueueKeyBytes(&key, 1);
        FliDamage played;
        EXPECT_EQ(PlayFLI(path.c_str(), window.data(), 1, &played), 1);
        EXPECT_EQ(std::string(played.text), said);
        ASSERT_TRUE(KeyWaiting());
        EXPECT_EQ(ReadKey(), 'x');
    }
}

TEST_F(FliPlayer, AKeystrokeEndsPlaybackAndIsConsumedWhole) {
    const std::string path =
        Write(FliFile({FliFrame({MarkerChunk({1})}), FliFrame({MarkerChunk({2})})}));
    const std::vector<FliBytes> keys = {Bytes({'a'}), Bytes({KeyPrefixExtended, ScanF1}),
                                        Bytes({KeyPrefixCursor, ScanUp})};
    for (const FliBytes &key : keys) {
        SCOPED_TRACE(key[0]);
        SetUp();
        QueueKeyBytes(key.data(), static_cast<int>(key.size()));
        const uint8_t next = 'q';
        QueueKeyBytes(&next, 1);
        EXPECT_EQ(PlayFLI(path.c_str(), window.data(), 1), 1);
        EXPECT_EQ(At(0, 0), 1); // the key was found after frame 0
        ASSERT_TRUE(KeyWaiting());
        EXPECT_EQ(ReadKey(), 'q');
    }
}

TEST_F(FliPlayer, AFileThatCannotBeOpenedChangesNothing) {
    memset(WorkPalette, 7, sizeof WorkPalette);
    EXPECT_EQ(PlayFLI(TempPath("absent.fli").c_str(), window.data(), 1), 0);
    for (int i = 0; i < FliPixels; ++i)
        ASSERT_EQ(window[i], 0);
    EXPECT_EQ(WorkPalette[767], 7);
}

TEST_F(FliPlayer, DamagedChunksStopAtTheFrameEdge) {
    struct Case {
        const char *what;
        FliBytes chunk;
        bool goesOn;                // the marker chunk after it is drawn
        std::vector<int> setPixels; // offsets that must hold `value`
        uint8_t value;
    };
    FliBytes overlong; // byte run lines of 381 pixels each
    for (int y = 0; y < FliHeight; ++y) {
        const FliBytes line = Bytes({3, 127, 7, 127, 7, 127, 7});
        overlong.insert(overlong.end(), line.begin(), line.end());
    }
    const std::vector<Case> cases = {
        {"line delta below the last line",
         FliChunk(TypeLineDelta, Bytes({200, 0, 1, 0})),
         true,
         {},
         0},
        {"line delta run past the bottom",
         FliChunk(TypeLineDelta, Bytes({199, 0, 1, 0, 1, 250, 0x80, 7})),
         true,
         {63930, 63999},
         7},
        {"line delta count past the bottom",
         FliChunk(TypeLineDelta, Bytes({198, 0, 3, 0, 0, 0})),
         true,
         {},
         0},
        {"line delta copy past the bottom",
         FliChunk(TypeLineDelta,
                  [] {
                      FliBytes d = Bytes({199, 0, 1, 0, 2, 255, 1, 7, 60, 127});
                      d.insert(d.end(), 127, 7);
                      return d;
                  }()),
         false,
         {63935, 63999},
         7},
        {"byte run lines too long", FliChunk(TypeByteRun, overlong), false, {0, 63999}, 7},
        {"colours past the 256th",
         FliChunk(TypeColour,
                  [] {
                      FliBytes d = Bytes({1, 0, 250, 10});
                      d.insert(d.end(), 18, 5);
                      return d;
                  }()),
         true,
         {},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        FirstFrame({c.chunk, MarkerChunk({0x55})});
        EXPECT_TRUE(GuardIntact());
        EXPECT_EQ(At(0, 0) == 0x55, c.goesOn);
        for (int offset : c.setPixels)
            EXPECT_EQ(window[offset], c.value) << offset;
    }
    // The colour case came last: colours 250 to 255 were set before the cut.
    EXPECT_EQ(WorkPalette[250 * 3], 5);
    EXPECT_EQ(WorkPalette[255 * 3 + 2], 5);
}

TEST_F(FliPlayer, LineDeltaPastTheLastLineGoesOnAtTheNextChunk) {
    struct Case {
        const char *what;
        uint16_t firstLine, lines;
        int drawnRow; // the row whose first pixel the delta sets, or -1
    } cases[] = {
        {"first line past the last", 200, 3, -1},
        {"first line far past the last", 60000, 2, -1},
        {"lines running past the last", 199, 4, 199},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        EXPECT_EQ(FirstFrame({FliChunk(TypeLineDelta, FliLineDeltaLines(c.firstLine, c.lines, 9)),
                              MarkerChunk({0x55, 0x56})}),
                  1);
        EXPECT_EQ(At(0, 0), 0x55); // the next chunk was read from its start
        EXPECT_EQ(At(1, 0), 0x56);
        for (int y = 1; y < FliHeight; ++y)
            ASSERT_EQ(At(0, y), y == c.drawnRow ? 9 : 0) << y;
        EXPECT_TRUE(GuardIntact());
    }
}

// Playback ends where the file does, and says where: frames count from 1,
// the ring frame among them.
TEST_F(FliPlayer, FilesThatEndEarlyEndPlayback) {
    const FliBytes wholeFrame = FliFrame({MarkerChunk({9})});
    struct Case {
        const char *what;
        FliBytes file;
        std::string damage;
    };
    // A frame header asking for 65535 chunks, then the end of the file.
    FliBytes manyChunks = FliFrame({});
    manyChunks[6] = manyChunks[7] = 0xFF;
    // A line delta whose counts run on past the end of the file.
    FliBytes cutDelta = FliFrame({FliChunk(TypeLineDelta, Bytes({0, 0, 0xFF, 0xFF}))});
    // A copy chunk missing most of its bytes.
    FliBytes cutCopy = FliFrame({FliChunk(TypeCopy, FliBytes(1000, 3))});
    // The first bytes of a whole animation: cut inside its file header,
    // nothing is played; cut 20 bytes into its third frame, two are shown.
    const FliBytes animation = FliAnimation(TestPalette(), TestPictures());
    auto firstBytes = [&animation](size_t n) {
        return FliBytes(animation.begin(), animation.begin() + static_cast<long>(n));
    };
    size_t thirdFrame = 128;
    for (int frame = 0; frame < 2; ++frame)
        thirdFrame += animation[thirdFrame] | animation[thirdFrame + 1] << 8 |
                      animation[thirdFrame + 2] << 16;
    const std::vector<Case> cases = {
        {"frame header at the end", FliFile({wholeFrame}, 0, 5), "file ends before frame 2 of 6"},
        {"chunk count past the end", FliFile({wholeFrame, manyChunks}, 0, 65535),
         "file ends in frame 2 of 65536"},
        {"line delta past the end", FliFile({cutDelta}, 0, 65535), "file ends in frame 1 of 65536"},
        {"copy past the end", FliFile({cutCopy}, 0, 3), "file ends in frame 1 of 4"},
        {"header only", FliFile({}, 0, 65535), "file ends before frame 1 of 65536"},
        {"empty file", {}, "file shorter than the header"},
        {"6 bytes", firstBytes(6), "file shorter than the header"},
        {"20 bytes", firstBytes(20), "file shorter than the header"},
        {"127 bytes", firstBytes(127), "file shorter than the header"},
        {"cut in the third frame", firstBytes(thirdFrame + 20), "file ends in frame 3 of 7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::vector<int> results = Steps(Write(c.file), 8);
        EXPECT_NE(std::find(results.begin(), results.end(), 0), results.end()) << "never ended";
        EXPECT_EQ(damage, c.damage);
        EXPECT_TRUE(GuardIntact());
        if (c.damage == "file shorter than the header") {
            EXPECT_EQ(results, std::vector<int>(8, 0)) << "nothing is played";
            for (int i = 0; i < FliPixels; ++i)
                ASSERT_EQ(window[i], 0) << i;
        }
    }

    // A ring frame cut inside its last chunk: playback goes round the ring
    // until a key ends it, and the file's end is still said.
    SetUp();
    EXPECT_EQ(Steps(Write(FliFile({wholeFrame, cutCopy})), 6), std::vector<int>(6, 1));
    EXPECT_EQ(damage, "file ends in frame 2 of 2");
}

// Whole files, played round their ring twice, are not damaged: the ring's
// end is the file's, met without reading past it.
TEST_F(FliPlayer, WholeFilesPlayRoundWithoutDamage) {
    std::vector<std::string> files = {Write(FliAnimation(TestPalette(), TestPictures())),
                                      TESSALY_SOURCE_DIR "/samples/bounce.fli"};
    if (const std::string real = CorpusPath("fli/a.fli"); !real.empty()) files.push_back(real);
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        FliPlayback playback;
        ASSERT_EQ(OpenFliPlayback(&playback, path.c_str()), 1);
        const uint32_t steps = 2 * (playback.frameCount + 1);
        CloseFliPlayback(&playback);
        const std::vector<int> results = Steps(path, static_cast<int>(steps));
        EXPECT_EQ(results, std::vector<int>(steps, 1));
        EXPECT_EQ(damage, "");
    }
}

TEST_F(FliPlayer, ASingleFrameAnimationStaysOnItsFirstPicture) {
    // N = 0: frame 0 and a ring frame that must not be shown.
    const std::string path =
        Write(FliFile({FliFrame({MarkerChunk({1})}), FliFrame({MarkerChunk({2})})}, 0, 0));
    const std::vector<int> results = Steps(path, 50);
    EXPECT_EQ(results, std::vector<int>(50, 1));
    EXPECT_EQ(At(0, 0), 1);
    // The displays give a key when their script is used up.
    EXPECT_EQ(PlayFLI(path.c_str(), window.data(), 1), 1);
    EXPECT_EQ(At(0, 0), 1);
}

// Scenarios with a timed key script. The script is read once per process,
// so each runs in a child process of its own, on the stepped clock: a frame
// lasts exactly its time, however loaded the machine is.
class FliTimedPlayer : public FliPlayer {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        FliPlayer::SetUp();
    }

    // Plays with this key script and ends the child: 0 when `check` accepts
    // the frame shown last (the marker of pixels 0 and 1). A child still
    // playing after 20 s is ended by the alarm: a hang fails the test.
    [[noreturn]] void PlayAndExit(const std::string &path, const char *keys,
                                  uint32_t minimumFrameTime,
                                  const std::function<bool(int shown)> &check,
                                  uint32_t clockStart = 1000) {
        alarm(20);
        UseSteppedClock(clockStart);
        setenv("TESSALY_KEYS", keys, 1);
        const int result = PlayFLI(path.c_str(), window.data(), minimumFrameTime);
        const int shown = window[0] | window[1] << 8;
        fprintf(stderr, "result %d, frame %d shown last at %u ms\n", result, shown,
                MillisecondCounter() - clockStart);
        fflush(stderr);
        _exit(result == 1 && check(shown) ? 0 : 1);
    }

    // N = 2000 frames, each marking pixels 0 and 1 with its number.
    std::string CountingFile(uint16_t speed) {
        std::vector<FliBytes> frames;
        for (int k = 0; k <= 2000; ++k)
            frames.push_back(FliFrame(
                {MarkerChunk({static_cast<uint8_t>(k & 0xFF), static_cast<uint8_t>(k >> 8)})}));
        return Write(FliFile(frames, speed));
    }
};

TEST_F(FliTimedPlayer, FramesLastTheFileTimeOrTheArgumentWhicheverIsLonger) {
    // Frame k is shown from k times the frame time on; the key ends the frame
    // it comes in. The file's speed counts ticks of 1/70 s.
    struct Case {
        uint16_t speed;
        uint32_t argument;
        const char *keys;
        int first, last; // the frame shown last
        uint32_t clockStart = 1000;
    };
    const Case cases[] = {
        {7, 1, "wait:250,x", 2, 2},               // 100 ms from the file
        {7, 60, "wait:250,x", 2, 2},              // the larger time, not the sum (160 ms)
        {14, 150, "wait:450,x", 2, 2},            // 200 ms, not 350
        {0, 100, "wait:250,x", 2, 2},             // 100 ms from the argument
        {1, 100, "wait:250,x", 2, 2},             // 100 ms, not 14
        {35, 1, "wait:1600,x", 3, 3},             // 500 ms: 1/70 s ticks, not 1/60 (583 ms)
        {0, 1, "wait:250,x", 200, 250},           // 1 ms frames
        {7, 60, "wait:250,x", 2, 2, 0xFFFFFF00u}, // the counter wraps in frame 2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "speed " << c.speed << ", argument " << c.argument << ", " << c.keys);
        const std::string path = CountingFile(c.speed);
        EXPECT_EXIT(PlayAndExit(
                        path, c.keys, c.argument,
                        [&](int shown) { return shown >= c.first && shown <= c.last; },
                        c.clockStart),
                    testing::ExitedWithCode(0), "");
    }
}

TEST_F(FliTimedPlayer, TheKeyboardIsWatchedThroughALongFrame) {
    // Speed 65535 asks for frames of over 15 minutes: the key at 50 ms ends
    // the first of them at once.
    const std::string path = CountingFile(65535);
    EXPECT_EXIT(
        {
            alarm(20);
            UseSteppedClock(0);
            setenv("TESSALY_KEYS", "wait:50,x", 1);
            const int result = PlayFLI(path.c_str(), window.data(), 1);
            const uint32_t took = MillisecondCounter();
            fprintf(stderr, "result %d after %u ms\n", result, took);
            _exit(result == 1 && took >= 50 && took < 60 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FliTimedPlayer, ASingleFrameAnimationWaitsForAKeyAndConsumesIt) {
    const std::string path =
        Write(FliFile({FliFrame({MarkerChunk({1, 0})}), FliFrame({MarkerChunk({2, 0})})}, 0, 0));
    EXPECT_EXIT(PlayAndExit(path, "wait:150,f1,q", 10,
                            [](int shown) {
                                // The f1 key is gone; the next key is q.
                                return shown == 1 && KeyWaiting() && ReadKey() == 'q';
                            }),
                testing::ExitedWithCode(0), "");
}

// ffmpeg's flic decoder gives every frame of the file in file order: frame k
// of its output is the picture after frames 0 to k.
bool FfmpegFrames(const std::string &path, std::vector<uint8_t> *rgb) {
    const std::string out = TempPath("frames.rgb");
    const int status =
        RunCommand("ffmpeg -v error -nostdin -y -i " + Quoted(path) +
                   " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + Quoted(out) + " 2>&1");
    *rgb = ReadFileBytes(out);
    std::remove(out.c_str());
    return status == 0 && !rgb->empty();
}

// A 6-bit colour value on the 8-bit scale, its top bits repeated below.
int Widen(uint8_t v) {
    return v << 2 | v >> 4;
}

// Plays every frame of the file in file order and compares each, through
// the palette, with ffmpeg's; true when all match.
void ExpectSameAsFfmpeg(const std::string &path, uint8_t *window) {
    std::vector<uint8_t> reference;
    ASSERT_TRUE(FfmpegFrames(path, &reference));
    const size_t frameBytes = size_t{FliPixels} * 3;
    ASSERT_EQ(reference.size() % frameBytes, 0u);
    const size_t frames = reference.size() / frameBytes;
    FliPlayback playback;
    ASSERT_EQ(OpenFliPlayback(&playback, path.c_str()), 1);
    EXPECT_EQ(frames, playback.frameCount + 1);
    for (size_t k = 0; k < frames; ++k) {
        ASSERT_EQ(ShowNextFliFrame(&playback, window), 1) << "frame " << k;
        const uint8_t *expected = reference.data() + k * frameBytes;
        int differ = 0;
        for (int i = 0; i < FliPixels; ++i)
            for (int c = 0; c < 3; ++c)
                if (Widen(WorkPalette[window[i] * 3 + c]) != expected[i * 3 + c]) ++differ;
        ASSERT_EQ(differ, 0) << "frame " << k;
    }
    CloseFliPlayback(&playback);
}

TEST_F(FliPlayer, FramesMatchFfmpegOnAnEncodedAnimation) {
    REQUIRE_OR_SKIP(HaveTool("ffmpeg"), "ffmpeg is not installed");
    ExpectSameAsFfmpeg(Write(FliAnimation(TestPalette(), TestPictures(), 5)), window.data());
}

TEST_F(FliPlayer, FramesMatchFfmpegOnEveryChunkType) {
    REQUIRE_OR_SKIP(HaveTool("ffmpeg"), "ffmpeg is not installed");
    const std::vector<FliPicture> p = TestPictures();
    const FliBytes palette = TestPalette();
    const FliBytes some = Bytes({63, 0, 0, 0, 63, 0, 0, 0, 63});
    const std::vector<FliBytes> frames = {
        FliFrame({FliChunk(TypeColour, FliColourData({{0, palette}})), FliChunk(TypeCopy, p[0])}),
        FliFrame(
            {FliChunk(TypeColour,
                      FliColourData({{10, some}, {5, Bytes({1, 2, 3})}, {0, Bytes({4, 5, 6})}})),
             FliChunk(TypeLineDelta, FliLineDeltaData(p[0], p[1])),
             FliChunk(TypeLineDelta, FliLineDeltaData(p[1], p[2]))}),
        FliFrame({FliChunk(TypeBlack, {})}),
        FliFrame({FliChunk(TypeByteRun, FliByteRunData(p[3])),
                  FliChunk(TypeColour, FliColourData({{0, Bytes({7, 7, 7})}}))}),
        FliFrame({}),
        FliFrame({FliChunk(TypeColour, FliColourData({{0, palette}})), FliChunk(TypeCopy, p[0])}),
    };
    ExpectSameAsFfmpeg(Write(FliFile(frames, 5)), window.data());
}

TEST_F(FliPlayer, FramesMatchFfmpegOnARealAnimation) {
    const std::string path = CorpusPath("fli/a.fli");
    REQUIRE_OR_SKIP(!path.empty(), "corpus absent");
    REQUIRE_OR_SKIP(HaveTool("ffmpeg"), "ffmpeg is not installed");
    ExpectSameAsFfmpeg(path, window.data());
}

TEST_F(FliPlayer, EveryCorpusFilePlaysWithinTheFrame) {
    REQUIRE_OR_SKIP(!CorpusPath("fli").empty(), "corpus absent");
    // A black chunk clears the whole 64 KB window to 0: the guard is 0 here.
    guard = 0;
    int files = 0;
    for (const std::string &path : CorpusFiles("fli")) {
        SCOPED_TRACE(path);
        SetUp();
        ++files;
        // Each file round its ring twice, or until a chunk ends playback.
        FliPlayback playback;
        ASSERT_EQ(OpenFliPlayback(&playback, path.c_str()), 1);
        const uint32_t steps = std::min<uint32_t>(2 * (playback.frameCount + 1) + 2, 2000);
        for (uint32_t i = 0; i < steps && ShowNextFliFrame(&playback, window.data()); ++i) {
        }
        CloseFliPlayback(&playback);
        EXPECT_TRUE(GuardIntact());
        EXPECT_EQ(PlayFLI(path.c_str(), window.data(), 1), 1);
        EXPECT_TRUE(GuardIntact());
    }
    EXPECT_GT(files, 10);
}

} // namespace
