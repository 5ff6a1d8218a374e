/*
 * Prints the help text to standard output, then returns at once, in one case after a message box,
 * or waits for a key.
 */
#include "viewer/usage.h"

#include <cstdio>

#include "platform/host/display.h"
#include "platform/host/keyboard.h"

namespace {

// The usage screen's text, after its two blank lines.
constexpr const char *UsageText =
    "A viewer for OS/2 Fullscreen sessions.\n"
    "GIF (only 8bit noninterlaced currently)\n"
    "BMP (OS/2 BMP's are not supported, sorry, maybe next year.)\n"
    "JPEG\n"
    "PCX\n"
    "IRIS\n"
    "RLE\n"
    "PBM\n"
    "Syntax: Tessaly filename [maxresolution]\n"
    "maxresolution = 640, 800, 1024 or 1280.\n\n"
    "Keys:      +/- to switch between resolutions.\n"
    "           arrowkeys to scroll picture.\n"
    "           Escape to quit Tessaly.\n\n"
    "Tessaly is based on a new SVGA graphics-library for OS/2.\n\n"
    "Expect more later...... :\n"
    "    Tessaly is written by its developers, for everyone with old pictures.\n"
    "    JPEG pictures are decoded with libjpeg-turbo.\n"
    "    Windows and keys come through SDL; terminals are drawn with chafa.\n";

} // namespace

void ShowUsage(UsageEnd end) {
    printf("\n\n%s", UsageText);
    // Both ends that do not wait return inside this branch, so the prompt is printed for
    // WaitForKey alone.
    if (end != UsageEnd::WaitForKey) {
        fflush(stdout);
        if (end == UsageEnd::PrintedAndBoxed) DisplayShowMessage(UsageText);
        return;
    }
    printf("\nPress enter to continue.\n");
    // Standard output may be buffered; without this flush the wait could begin with the prompt
    // still unseen.
    fflush(stdout);
    // The value is dropped, so a key other than Enter ends the wait too.
    ReadKey();
}
