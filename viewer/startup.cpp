#include "viewer/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

#include "anim/fli.h"
#include "loaders/formats.h"
#include "loaders/input_file.h"
#include "loaders/sniff.h"
#include "loaders/terminal_text.h"
#include "platform/host/display.h"
#include "quant/convert.h"
#include "screen/catalogue.h"
#include "screen/drawing.h"
#include "screen/modes.h"
#include "screen/palette.h"
#include "screen/platform_ops.h"
#include "screen/switch.h"
#include "viewer/picture_palette.h"
#include "viewer/redraw.h"
#include "viewer/view_loop.h"
#include "viewer/view_state.h"
#include "viewer/window_title.h"

namespace {

constexpr int ExitFailure = -1;

// A refused first mode falls back to the next smaller one of its depth: the
// catalogue keeps the 256-colour modes two entries apart (a 16-colour mode
// between them) and the 24-bit ones three (the 15 and 16-bit modes between).
constexpr int32_t IndexedFallBack = Mode800x600x256 - Mode640x480x256;
constexpr int32_t TrueColourFallBack = Mode800x600x16M - Mode640x480x16M;

// One run of the viewer over one file: what the file is, the picture and
// the view of it, and the text mode to go back to.
struct ViewerRun {
    const char *fileName = nullptr; // as it names the file in messages ("standard input" for -)
    InputFile input;                // the file's bytes, read once
    PictureProbe probe;             // the one look at the file before loading
    const PictureFormat *format = nullptr; // its row; null when no format was recognised
    LoadStatus status;                     // why the picture could not be shown, when it cannot
    PicInfo picture;                       // the picture shown, on every road
    ViewState view;
    VIOMODEINFO savedTextMode{};
};

void LoadPaletteFromMaps(const PicInfo &picture) {
    PaletteFromMaps(picture.mapRed, picture.mapGreen, picture.mapBlue, WorkPalette);
}

// A true-colour picture goes to the 24-bit modes where the adapter has them;
// otherwise it is reduced to 256 colours in the same record and shown like
// any 8-bit picture.
void TakeTrueColourRoad(ViewerRun &run) {
    PicInfo &picture = run.picture;
    CurrentMode = Mode640x480x16M;
    run.view.road = Road::TrueColour;
    if (SetMode(Mode640x480x16M) == 0) return;
    run.view.road = Road::Indexed;
    CurrentMode = Mode640x480x256;
    // Said also when nothing was decoded: the reduction of no picture then
    // fails with its own message.
    printf("Converting from 24bit to 8bit for your display.\nThis takes even longer time!!\n");
    fflush(stdout);
    // The reduced colours fill the maps from entry 0; the entries after
    // them are black.
    memset(picture.mapRed, 0, sizeof picture.mapRed);
    memset(picture.mapGreen, 0, sizeof picture.mapGreen);
    memset(picture.mapBlue, 0, sizeof picture.mapBlue);
    PictureBuffer reduced = Convert24to8(picture.pixels.get(), picture.width, picture.height, 256,
                                         picture.mapRed, picture.mapGreen, picture.mapBlue);
    if (!reduced) {
        printf("Unable to malloc in WriteGIF()");
        if (picture.pixels) NoteLoadError(&run.status, LoadError::OutOfMemory);
    }
    picture.pixels = std::move(reduced);
    picture.pixelKind = Pixels8;
    LoadPaletteFromMaps(picture);
}

// Step 3: load the picture, or learn its size, and choose its road.
// Returns 0 to go on, or an exit status.
int LoadPicture(ViewerRun &run) {
    PicInfo &picture = run.picture;
    const PictureFormat *format = run.format;
    if (!format) return 0; // unrecognised or unreadable: nothing is loaded
    if (format->probeSize) {
        // The size comes from the look at the file taken when it was sniffed.
        const int result = run.probe.sizeResult;
        picture.width = run.probe.width;
        picture.height = run.probe.height;
        if (result != 0) {
            if (result == -1)
                printf("%s", format->probeRefusal);
            else
                printf("The file was not found, please check your argument!");
            return ExitFailure;
        }
        return 0;
    }
    if (format->animation) {
        run.view.road = Road::Animation;
        picture.width = 320;
        picture.height = 200;
        return 0;
    }
    if (format->announcement) {
        printf("%s", format->announcement);
        fflush(stdout);
    }
    if (!format->load) return 0;
    run.status.input = &run.input.bytes;
    format->load(run.fileName, &picture, &run.status);
    if (picture.pixels && picture.pixelKind == Pixels8) {
        LoadPaletteFromMaps(picture);
        return 0;
    }
    // Three bytes a pixel from any loader; a picture of a true-colour format
    // whose decoding failed takes this road too.
    if (picture.pixels || format->trueColour) TakeTrueColourRoad(run);
    return 0;
}

// Step 5: set the chosen mode, stepping down while the platform refuses.
// Returns 0 when a mode is in force, or an exit status.
int SetFirstMode(ViewerRun &run) {
    const bool trueColour = run.view.road == Road::TrueColour;
    while (SetMode(static_cast<uint16_t>(CurrentMode)) != 0) {
        CurrentMode -= trueColour ? TrueColourFallBack : IndexedFallBack;
        run.view.maxResolution = static_cast<int32_t>(CurrentWidth());
        // Past 640 x 480 (onto its 16-colour mode, or below the 24-bit
        // ones) no SVGA mode is left.
        if (CurrentMode == Mode640x480x16 || (trueColour && CurrentMode < Mode640x480x16M)) {
            // A true-colour mode may be in force already (set while loading).
            if (trueColour) VioSetMode(&run.savedTextMode, 0);
            printf("Install a SVGA driver before running this program!");
            return ExitFailure;
        }
    }
    return 0;
}

// Step 7: take the picture to show (a picture sized when it was sniffed is
// decoded only now, and animations play here). False when there is no picture to show.
bool TakePicture(ViewerRun &run) {
    if (run.view.road == Road::Animation) {
        SwitchMode(Mode320x200x256);
        ShowWindowTitle(run.picture, run.view);
        FliDamage damage;
        if (PlayFLIBytes(run.input.bytes.bytes, run.input.bytes.length, ScreenBase, 1, &damage) ==
            0)
            NoteLoadError(&run.status, LoadError::CannotOpen, strerror(errno));
        else if (damage.text[0])
            NoteLoadError(&run.status, LoadError::Damaged, damage.text);
        return false;
    }
    if (run.format && run.format->probeSize) {
        // Decoded only now; its colour table, in the record's maps, becomes
        // the palette.
        run.status.input = &run.input.bytes;
        run.format->load(run.fileName, &run.picture, &run.status);
        if (run.picture.pixels) LoadPaletteFromMaps(run.picture);
    }
    return run.picture.pixels != nullptr;
}

// The one line on standard error that says why the file was not shown,
// written once the screen is back to text; started from a file manager,
// the same line shows in a message box. An animation that has played
// leaves no cause, unless its file was found damaged while it played.
void SayWhyNotShown(const ViewerRun &run) {
    if (run.view.road == Road::Animation && run.status.error == LoadError::None) return;
    // A loader that gave no picture and no cause found the file damaged.
    const LoadError error =
        run.status.error == LoadError::None ? LoadError::Damaged : run.status.error;
    std::string line = "tessaly: " + TerminalSafeText(run.fileName) + ": " + LoadErrorText(error);
    if (run.status.detail[0]) line += ": " + TerminalSafeText(run.status.detail);
    fflush(stdout); // the messages already printed come first
    fprintf(stderr, "%s\n", line.c_str());
    DisplayShowMessage(line.c_str());
}

// Reads the file once and takes the one look at its bytes.
void ReadAndProbe(ViewerRun &run, const char *fileName) {
    LoadStatus readStatus;
    if (ReadInputFile(fileName, &run.input, &readStatus)) {
        run.probe = ProbeBytes(run.input.bytes);
    } else {
        run.probe = PictureProbe{};
        run.probe.status = readStatus;
    }
    // Keys came from standard input; now that it held the picture, they come
    // from the terminal, where there is one.
    if (strcmp(fileName, StandardInputName) == 0) TakeKeysFromTerminal();
    run.format = FormatOfCode(run.probe.format);
    run.status = run.probe.status;
    run.status.messages = stdout; // the loaders' messages show on the text screen
}

// After the picture has been shown, once the screen is back to text: the
// line that says the picture was damaged, when it was (in a message box too,
// started from a file manager).
void SayDamage(const ViewerRun &run) {
    const std::string damage = DamageText(run.status, run.picture.height);
    if (damage.empty()) return;
    const std::string line =
        "tessaly: " + TerminalSafeText(run.fileName) + ": " + TerminalSafeText(damage);
    fflush(stdout);
    fprintf(stderr, "%s\n", line.c_str());
    DisplayShowMessage(line.c_str());
}

} // namespace

int32_t ChooseFirstMode(int32_t mode, int32_t width, int32_t height, int32_t maxResolution,
                        bool trueColour) {
    if ((width > 640 || height > 480) && maxResolution > 640)
        mode = trueColour ? Mode800x600x16M : Mode800x600x256;
    if ((width > 800 || height > 600) && maxResolution > 800 && !trueColour)
        mode = Mode1024x768x256;
    if ((width > 1024 || height > 768) && maxResolution > 1024 && !trueColour)
        mode = Mode1280x1024x256;
    return mode;
}

void TakeKeysFromTerminal() {
    if (isatty(STDIN_FILENO)) return;
    const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (terminal < 0) return; // no terminal: keys come from the window or the key script
    dup2(terminal, STDIN_FILENO);
    close(terminal);
}

int RunViewer(const char *fileName, int32_t maxResolution) {
    ViewerRun run;
    run.fileName = InputDisplayName(fileName);
    run.view.maxResolution = maxResolution;
    run.view.fileName = run.fileName;
    ReadAndProbe(run, fileName);

    DisplaySetTitle(WindowTitle(run.fileName, 0, 0, 0, 0, 0, false).c_str());
    run.savedTextMode.length = sizeof run.savedTextMode;
    VioGetMode(&run.savedTextMode, 0);
    if (!OpenScreenDevice()) {
        printf("An error occured in the Initialization!");
        return ExitFailure;
    }
    if (int status = LoadPicture(run); status != 0) {
        SayWhyNotShown(run);
        return status;
    }

    CurrentMode = ChooseFirstMode(CurrentMode, run.picture.width, run.picture.height,
                                  run.view.maxResolution, run.view.road == Road::TrueColour);
    if (int status = SetFirstMode(run); status != 0) return status;
    ShowWindowTitle(run.picture, run.view);

    ScreenBase = GetScreenPointer();
    if (!ScreenBase) {
        VioSetMode(&run.savedTextMode, 0);
        CloseScreenDevice();
        printf("An error occured in the Initialization!");
        return ExitFailure;
    }
    uint8_t lockStatus = 0; // filled by the lock, never examined
    VioScrLock(1, &lockStatus, 0);
    ClearScreen(ScreenBase, 0);
    VioScrUnLock(0);

    if (!TakePicture(run)) {
        VioSetMode(&run.savedTextMode, 0);
        CloseScreenDevice();
        SayWhyNotShown(run);
        return ExitFailure;
    }

    // The picture is decoded: the file's bytes are not needed while it is viewed.
    run.status.input = nullptr;
    run.input = InputFile{};

    VioScrLock(1, &lockStatus, 0);
    if (CurrentBitsPerPixel() == 8) {
        SavePalette();
        SetPalette();
    }
    RedrawPicture(run.picture, run.view);
    VioScrUnLock(0);
    const int exitStatus = ViewLoop(run.picture, &run.view, run.savedTextMode);
    SayDamage(run);
    return exitStatus;
}
