// The video, device, tone and port services the screen library and the
// viewer are written against, provided over the emulated adapter.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// Mode record of the video services. A request fills the first 12 bytes;
// a query with length 34 also gets the buffer fields.
struct VIOMODEINFO {
    uint16_t length;
    uint8_t typeBits; // 0x01 colour text, 0x02 graphics, 0x08 not VGA-compatible
    uint8_t colourBits;
    uint16_t columns;
    uint16_t rows;
    uint16_t horizontalResolution;
    uint16_t verticalResolution;
    uint8_t formatId;
    uint8_t attributes;
    uint32_t bufferAddress; // physical address of the video buffer
    uint32_t bufferLength;
    uint32_t fullLength;
    uint32_t partialLength;
    uint32_t extendedData;
};

// A request for access to the video buffer: the physical address and length
// go in, a selector for a window onto it comes back.
struct VIOPHYSBUF {
    uint32_t bufferAddress;
    uint32_t bufferLength;
    uint16_t selector;
};

// Parameter packet of the screen device's bank requests (little-endian).
struct BankRequest {
    uint32_t packetLength; // 12
    uint16_t bank;
    uint16_t modeType;     // 2 packed-pixel and direct colour, 1 planar
    uint16_t bankSelector; // 0 or 1
    uint16_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(VIOMODEINFO) == 34);
static_assert(sizeof(BankRequest) == 12);

constexpr uint32_t BankRequestCategory = 0x80;
constexpr uint32_t BankFunctionQuery = 0;
constexpr uint32_t BankFunctionSelect = 1;

uint16_t VioGetMode(VIOMODEINFO *mode, uint16_t handle);
uint16_t VioSetMode(const VIOMODEINFO *mode, uint16_t handle);
uint16_t VioGetPhysBuf(VIOPHYSBUF *buffer, uint16_t reserved);
uint16_t VioScrLock(uint16_t wait, uint8_t *status, uint16_t handle);
uint16_t VioScrUnLock(uint16_t handle);
// The flat pointer for offset 0 of a selector; null for selector 0.
uint8_t *SelectorToPointer(uint16_t selector);

uint32_t DosOpen(const char *deviceName, uint32_t *handle);
uint32_t DosClose(uint32_t handle);
uint32_t DosDevIOCtl(uint32_t handle, uint32_t category, uint32_t function, void *parameters,
                     uint32_t parameterMax, uint32_t *parameterLength, void *data, uint32_t dataMax,
                     uint32_t *dataLength);
uint32_t DosBeep(uint32_t frequency, uint32_t duration);

uint8_t PortRead(uint16_t port);
void PortWrite(uint16_t port, uint8_t value);
