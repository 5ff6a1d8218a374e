/*
 * Answers the video, device, tone and port calls by turning them into operations on the one
 * emulated adapter and the host display. Mode queries read the adapter's state, while mode and
 * bank requests change it. A caller gets at video memory by asking for a selector and turning it
 * into a pointer, and bank requests need the device opened first. Releasing a held screen lock is
 * what presents the picture.
 */
#include "screen/platform_ops.h"

#include <cstring>

#include "platform/card/adapter.h"
#include "platform/card/ports.h"
#include "platform/card/trace.h"
#include "platform/host/display.h"

namespace {

constexpr uint32_t ScreenDeviceHandle = 0x53; // any nonzero value
// Only a token that SelectorToPointer compares; nothing is addressed through its value.
constexpr uint16_t WindowSelector = 0xA000;
constexpr uint32_t GraphicsBufferAddress = 0xA0000;
constexpr uint32_t TextBufferAddress = 0xB8000;
constexpr uint16_t ErrorInvalidParameter = 87;
constexpr uint16_t ErrorModeNotSupported = 355;
constexpr uint32_t ErrorFileNotFound = 2;
constexpr uint32_t ErrorInvalidHandle = 6;

// The emulated system's services keep, as the system does for the one
// screen, whether the screen is locked and whether its device is open.
bool screenLocked = false;
bool deviceOpen = false;

} // namespace

uint16_t VioGetMode(VIOMODEINFO *mode, uint16_t) {
    AdapterInit();
    // 12 bytes reach just past verticalResolution, the part of the record that every caller must
    // have room for.
    if (!mode || mode->length < 12) return ErrorInvalidParameter;
    // The answer is built in full and then cut to the caller's length, so a 12-byte record is not
    // written past its end and a longer one gets at most 34 bytes.
    uint16_t length = mode->length > sizeof(VIOMODEINFO) ? sizeof(VIOMODEINFO) : mode->length;
    VIOMODEINFO full{};
    const AdapterMode &m = Adapter.mode;
    full.length = length;
    // The VGA modes answer with the VGA type bits, the others as SVGA modes.
    bool vga = (m.colourBits == 8 && m.width == 320) || (m.colourBits == 4 && m.width == 640);
    full.typeBits = !m.graphics ? 0x01 : vga ? 0x03 : 0x0B;
    full.colourBits = m.colourBits;
    full.columns = m.graphics ? m.width / 8 : 80;
    // Low modes count 8-line character rows, the others 16-line ones: 200 lines give 25 rows, 480
    // give 30.
    full.rows = m.graphics ? m.height / (m.height <= 200 ? 8 : 16) : 25;
    full.horizontalResolution = m.width;
    full.verticalResolution = m.height;
    full.bufferAddress = m.graphics ? GraphicsBufferAddress : TextBufferAddress;
    full.bufferLength = 65536;
    // The whole picture's size, which may exceed the 64 KB window reported above and is then
    // reached bank by bank.
    full.fullLength = m.bytesPerLine * m.height;
    full.partialLength = full.fullLength;
    memcpy(mode, &full, length);
    return 0;
}

uint16_t VioSetMode(const VIOMODEINFO *mode, uint16_t) {
    if (!mode || mode->length < 12) return ErrorInvalidParameter;
    // Only the graphics bit picks the kind of mode, so 0x03 and 0x0B ask for the same thing; the
    // requested columns and rows are not looked at.
    bool graphics = mode->typeBits & 0x02;
    int result = AdapterSetMode(graphics, mode->colourBits, mode->horizontalResolution,
                                mode->verticalResolution);
    // Recorded after the attempt so that the result is included, for refused modes too.
    TraceRecord(TraceModeRequest, mode->typeBits, mode->colourBits, mode->horizontalResolution,
                mode->verticalResolution, static_cast<uint32_t>(result));
    if (result != 0) return ErrorModeNotSupported;
    DisplayModeChanged();
    return 0;
}

uint16_t VioGetPhysBuf(VIOPHYSBUF *buffer, uint16_t) {
    if (!buffer || buffer->bufferLength != 65536) return ErrorInvalidParameter;
    if (buffer->bufferAddress != GraphicsBufferAddress &&
        buffer->bufferAddress != TextBufferAddress)
        return ErrorInvalidParameter;
    // Both buffer addresses get the same selector, and so the same window.
    buffer->selector = WindowSelector;
    return 0;
}

uint8_t *SelectorToPointer(uint16_t selector) {
    AdapterInit();
    return selector == WindowSelector ? Adapter.window : nullptr;
}

uint16_t VioScrLock(uint16_t, uint8_t *status, uint16_t) {
    // A request while the lock is held returns at once.
    if (status) *status = 0;
    screenLocked = true;
    return 0;
}

uint16_t VioScrUnLock(uint16_t) {
    // The lock is a flag, not a count: one unlock ends any number of locks, and an unlock without
    // a lock presents nothing.
    bool wasLocked = screenLocked;
    screenLocked = false;
    if (wasLocked) DisplayPresent();
    return 0;
}

uint32_t DosOpen(const char *deviceName, uint32_t *handle) {
    // The name must match exactly, including case. On failure the caller's handle is left as it
    // was.
    if (!deviceName || !handle || strcmp(deviceName, "SCREEN$") != 0) return ErrorFileNotFound;
    deviceOpen = true;
    *handle = ScreenDeviceHandle;
    return 0;
}

uint32_t DosClose(uint32_t handle) {
    // There is one handle value for all opens, so a single close ends them all and a second close
    // fails.
    if (!deviceOpen || handle != ScreenDeviceHandle) return ErrorInvalidHandle;
    deviceOpen = false;
    return 0;
}

uint32_t DosDevIOCtl(uint32_t handle, uint32_t category, uint32_t function, void *parameters,
                     uint32_t parameterMax, uint32_t *parameterLength, void *, uint32_t,
                     uint32_t *dataLength) {
    if (!deviceOpen || handle != ScreenDeviceHandle) return ErrorInvalidHandle;
    if (category != BankRequestCategory || !parameters || parameterMax < sizeof(BankRequest))
        return ErrorInvalidParameter;
    // Worked on as a local copy, since the caller's untyped buffer need not be aligned for the
    // packet.
    BankRequest request;
    memcpy(&request, parameters, sizeof request);
    // Comes before the packet length check, so a request with a wrong length field is still
    // recorded.
    TraceRecord(TraceBankRequest, function, request.bank, request.modeType, request.bankSelector);
    if (request.packetLength != sizeof(BankRequest)) return ErrorInvalidParameter;
    if (parameterLength) *parameterLength = sizeof(BankRequest);
    if (dataLength) *dataLength = 0;
    if (function == BankFunctionSelect) {
        // Both bank registers map the same window here: one request moves it.
        return AdapterSelectBank(request.bank) == 0 ? 0 : ErrorInvalidParameter;
    }
    if (function == BankFunctionQuery) {
        // Only the bank is replaced; the other fields go back as the caller sent them.
        request.bank = static_cast<uint16_t>(Adapter.bank);
        memcpy(parameters, &request, sizeof request);
        return 0;
    }
    return ErrorInvalidParameter;
}

uint32_t DosBeep(uint32_t frequency, uint32_t duration) {
    TraceRecord(TraceTone, frequency, duration);
    DisplayBeep(frequency, duration);
    return 0;
}

uint8_t PortRead(uint16_t port) {
    return AdapterPortRead(port);
}

void PortWrite(uint16_t port, uint8_t value) {
    // Writes are recorded before they reach the adapter; reads are passed on without a record
    // here.
    TraceRecord(TracePortWrite, port, value);
    AdapterPortWrite(port, value);
}
