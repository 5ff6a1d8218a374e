#include "viewer/usage.h"

#include <cstdio>

#include "platform/host/keyboard.h"

void ShowUsage(bool waitForKey) {
    printf("\n\nA viewer for OS/2 Fullscreen sessions.\n");
    printf("GIF (only 8bit noninterlaced currently)\n");
    printf("BMP (OS/2 BMP's are not supported, sorry, maybe next year.)\n");
    printf("JPEG\n");
    printf("PCX\n");
    printf("IRIS\n");
    printf("RLE\n");
    printf("PBM\n");
    printf("Syntax: Tessaly filename [maxresolution]\n");
    printf("maxresolution = 640, 800, 1024 or 1280.\n\n");
    printf("Keys:      +/- to switch between resolutions.\n");
    printf("           arrowkeys to scroll picture.\n");
    printf("           Escape to quit Tessaly.\n\n");
    printf("Tessaly is based on a new SVGA graphics-library for OS/2.\n\n");
    printf("Expect more later...... :\n");
    printf("    Tessaly is written by its developers, for everyone with old pictures.\n");
    printf("    JPEG pictures are decoded with libjpeg-turbo.\n");
    printf("    Windows and keys come through SDL; terminals are drawn with chafa.\n");
    if (!waitForKey) {
        fflush(stdout);
        return;
    }
    printf("\nPress enter to continue.\n");
    fflush(stdout);
    ReadKey();
}
