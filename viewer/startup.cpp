#include "viewer/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "anim/fli.h"
#include "loaders/loader_table.h"
#include "platform/host/display.h"
#include "quant/convert.h"
#include "screen/catalogue.h"
#include "screen/drawing.h"
#include "screen/modes.h"
#include "screen/palette.h"
#include "screen/platform_ops.h"
#include "screen/switch.h"
#include "viewer/redraw.h"
#include "viewer/view_loop.h"
#include "viewer/viewer_state.h"

namespace {

constexpr int ExitFailure = -1;

void LoadPaletteFromMaps(const uint8_t *red, const uint8_t *green, const uint8_t *blue) {
    PaletteFromMaps(red, green, blue, WorkPalette);
}

// A true-colour picture goes to the 24-bit modes where the adapter has them;
// otherwise it is reduced to 256 colours and shown like any 8-bit picture.
void TakeTrueColourRoad() {
    CurrentMode = 15;
    PictureWidth = JpegInfo.width;
    PictureHeight = JpegInfo.height;
    if (SetMode(15) == 0) return;
    FormatCode = SniffBmp;
    CurrentMode = 6;
    if (!JpegInfo.pixels) return; // nothing was decoded: nothing to reduce
    printf("Converting from 24bit to 8bit for your display.\nThis takes even longer time!!\n");
    fflush(stdout);
    ViewerPicInfo.pixels = Convert24to8(JpegInfo.pixels.get(), JpegInfo.width, JpegInfo.height, 256,
                                        ReducedRed, ReducedGreen, ReducedBlue);
    ViewerPicInfo.width = JpegInfo.width;
    ViewerPicInfo.height = JpegInfo.height;
    if (!ViewerPicInfo.pixels) printf("Unable to malloc in WriteGIF()");
    JpegInfo.pixels.reset();
    LoadPaletteFromMaps(ReducedRed, ReducedGreen, ReducedBlue);
}

// Step 3: load the picture, or learn its size, by format.
// Returns 0 to go on, or an exit status.
int LoadByFormat() {
    if (FormatCode == SniffGif) {
        // The size comes from the look at the file taken when it was sniffed.
        int result = FileProbe.gifResult;
        PictureWidth = FileProbe.width;
        PictureHeight = FileProbe.height;
        if (result != 0) {
            if (result == -1)
                printf("This is not a GIF file.\n");
            else
                printf("The file was not found, please check your argument!");
            return ExitFailure;
        }
        return 0;
    }
    if (FormatCode == SniffFli) {
        PictureWidth = 320;
        PictureHeight = 200;
        return 0;
    }
    if (FormatCode == SniffJpeg) {
        printf("Decoding JPG file. This might take a while.\n");
        fflush(stdout);
        RecordLoaderFor(SniffJpeg)(FileName, &JpegInfo, nullptr);
        if (JpegInfo.pixels && JpegInfo.pixelKind == Pixels8) {
            // A greyscale picture takes the 256-colour road with its own maps.
            ViewerPicInfo = std::move(JpegInfo);
            JpegInfo = PicInfo{};
            FormatCode = SniffBmp;
            PictureWidth = ViewerPicInfo.width;
            PictureHeight = ViewerPicInfo.height;
            LoadPaletteFromMaps(ViewerPicInfo.mapRed, ViewerPicInfo.mapGreen,
                                ViewerPicInfo.mapBlue);
            return 0;
        }
        TakeTrueColourRoad();
        return 0;
    }
    RecordLoader load = RecordLoaderFor(FormatCode);
    if (!load) return 0; // unrecognised or unreadable: nothing is loaded
    load(FileName, &ViewerPicInfo, nullptr);
    PictureWidth = ViewerPicInfo.width;
    PictureHeight = ViewerPicInfo.height;
    if (ViewerPicInfo.pixels && ViewerPicInfo.pixelKind == Pixels24) {
        // Three bytes a pixel from any loader: shown as a colour JPEG picture is.
        JpegInfo = std::move(ViewerPicInfo);
        ViewerPicInfo = PicInfo{};
        FormatCode = SniffJpeg;
        TakeTrueColourRoad();
        return 0;
    }
    if (ViewerPicInfo.pixels && ViewerPicInfo.pixelKind == Pixels8)
        LoadPaletteFromMaps(ViewerPicInfo.mapRed, ViewerPicInfo.mapGreen, ViewerPicInfo.mapBlue);
    return 0;
}

// Step 5: set the chosen mode, stepping down while the platform refuses.
// Returns 0 when a mode is in force, or an exit status.
int SetFirstMode() {
    const bool trueColour = FormatCode == SniffJpeg;
    while (SetMode(static_cast<uint16_t>(CurrentMode)) != 0) {
        CurrentMode -= trueColour ? 3 : 2;
        MaxResolution = static_cast<int32_t>(CurrentWidth());
        if (CurrentMode == 4 || (trueColour && CurrentMode < 15)) {
            // A true-colour mode may be in force already (set while loading).
            if (trueColour) VioSetMode(&SavedTextMode, 0);
            printf("Install a SVGA driver before running this program!");
            return ExitFailure;
        }
    }
    return 0;
}

// Step 7: take the picture to show (GIF pictures are decoded only now).
void TakePicture() {
    switch (FormatCode) {
    case SniffGif:
        // The GIF reader's colour table, in the record's maps, becomes the palette.
        RecordLoaderFor(SniffGif)(FileName, &ViewerPicInfo, nullptr);
        if (ViewerPicInfo.pixels) {
            PictureWidth = ViewerPicInfo.width;
            PictureHeight = ViewerPicInfo.height;
            LoadPaletteFromMaps(ViewerPicInfo.mapRed, ViewerPicInfo.mapGreen,
                                ViewerPicInfo.mapBlue);
        }
        PicturePixels = ViewerPicInfo.pixels.get();
        break;
    case SniffJpeg: PicturePixels = JpegInfo.pixels.get(); break;
    case SniffFli:
        SwitchMode(5);
        PlayFLI(FileName, ScreenBase, 1);
        break;
    default: PicturePixels = ViewerPicInfo.pixels.get(); break;
    }
}

} // namespace

int32_t ChooseFirstMode(int32_t mode, int32_t width, int32_t height, int32_t maxResolution,
                        bool trueColour) {
    if ((width > 640 || height > 480) && maxResolution > 640) mode = trueColour ? 18 : 8;
    if ((width > 800 || height > 600) && maxResolution > 800 && !trueColour) mode = 10;
    if ((width > 1024 || height > 768) && maxResolution > 1024 && !trueColour) mode = 12;
    return mode;
}

int RunViewer() {
    DisplaySetTitle(FileName);
    SavedTextMode = VIOMODEINFO{};
    SavedTextMode.length = sizeof SavedTextMode;
    VioGetMode(&SavedTextMode, 0);
    if (!OpenScreenDevice()) {
        printf("An error occured in the Initialization!");
        return ExitFailure;
    }
    if (int status = LoadByFormat(); status != 0) return status;

    CurrentMode = ChooseFirstMode(CurrentMode, PictureWidth, PictureHeight, MaxResolution,
                                  FormatCode == SniffJpeg);
    if (int status = SetFirstMode(); status != 0) return status;

    ScreenBase = GetScreenPointer();
    if (!ScreenBase) {
        VioSetMode(&SavedTextMode, 0);
        CloseScreenDevice();
        printf("An error occured in the Initialization!");
        return ExitFailure;
    }
    VioScrLock(1, &LockStatus, 0);
    ClearScreen(ScreenBase, 0);
    VioScrUnLock(0);

    TakePicture();
    if (!PicturePixels) {
        VioSetMode(&SavedTextMode, 0);
        CloseScreenDevice();
        ReleasePicture();
        return ExitFailure;
    }

    VioScrLock(1, &LockStatus, 0);
    if (CurrentBitsPerPixel() == 8) {
        SavePalette();
        SetPalette();
    }
    RedrawPicture();
    VioScrUnLock(0);
    return ViewLoop();
}
