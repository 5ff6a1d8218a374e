#include "screen/modes.h"

#include "screen/catalogue.h"
#include "screen/platform_ops.h"

uint32_t ScreenDevice = 0;
int32_t ScreenWidth = 0;
int32_t ScreenHeight = 0;
int32_t BankGranularity = 65536;
uint8_t *ScreenBase = nullptr;

bool OpenScreenDevice() {
    return DosOpen("SCREEN$", &ScreenDevice) == 0;
}

void CloseScreenDevice() {
    if (ScreenDevice != 0) DosClose(ScreenDevice);
}

int SetMode(uint16_t index) {
    if (index >= ModeCount) return 87; // no such entry: refused like an unknown mode
    const ModeRecord &m = ModeCatalogue[index];
    // The geometry stands whether or not the mode can be set.
    BankGranularity = m.granularityKB * 1024;
    ScreenWidth = m.xResolution;
    ScreenHeight = m.yResolution;
    if (index < TweakedModeCount) return SetTweakedMode(index);
    VIOMODEINFO request{};
    request.length = 12;
    request.typeBits = static_cast<uint8_t>(m.vioType & 0xFF);
    request.colourBits = m.bitsPerPixel;
    request.columns = m.xResolution / m.charWidth;
    request.rows = m.yResolution / m.charHeight;
    request.horizontalResolution = m.xResolution;
    request.verticalResolution = m.yResolution;
    return VioSetMode(&request, 0);
}

int SetTweakedMode(int index) {
    const uint8_t *r = TweakRegisters[index];
    PortRead(0x3DA);        // reset the attribute controller's index/data toggle
    PortWrite(0x3C0, 0x00); // palette access off: the display blanks meanwhile
    PortWrite(0x3C2, r[25]);
    PortWrite(0x3C4, 0x04);
    PortWrite(0x3C5, r[24]);
    PortWrite(0x3D4, 0x11); // lift the write protection of CRT registers 0-7
    PortWrite(0x3D5, PortRead(0x3D5) & 0x7F);
    for (uint8_t n = 0; n <= 0x17; ++n) {
        PortWrite(0x3D4, n);
        PortWrite(0x3D5, r[n]);
    }
    PortRead(0x3DA);
    PortWrite(0x3C0, 0x20); // palette access on: the display shows again
    return 0;
}

uint8_t *GetScreenPointer() {
    VIOMODEINFO mode{};
    mode.length = sizeof mode;
    VioGetMode(&mode, 0);
    VIOPHYSBUF buffer{};
    buffer.bufferAddress = mode.bufferAddress;
    buffer.bufferLength = 65536;
    if (VioGetPhysBuf(&buffer, 0) != 0) return nullptr;
    return SelectorToPointer(buffer.selector);
}
