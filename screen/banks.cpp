/*
 * Routes a bank switch through the catalogue entry of the mode in force to a routine that either
 * does nothing or sends requests to the screen device, which must already be open. The packed and
 * planar routines differ only in the mode type they pass. A refused request beeps but still
 * returns 1, so the result cannot reveal it.
 */
#include "screen/banks.h"

#include "screen/catalogue.h"
#include "screen/modes.h"
#include "screen/platform_ops.h"

namespace {

constexpr uint16_t ModeTypePacked = 2;
constexpr uint16_t ModeTypePlanar = 1;

uint32_t SendBankRequest(uint32_t function, BankRequest *request) {
    uint32_t parameterLength = sizeof *request;
    uint32_t dataLength = 0;
    return DosDevIOCtl(ScreenDevice, BankRequestCategory, function, request, sizeof *request,
                       &parameterLength, nullptr, 0, &dataLength);
}

// The same bank is asked of both bank registers; a refusal only sounds.
int SetBothRegisters(uint16_t bank, uint16_t modeType) {
    BankRequest first{12, bank, modeType, 0, 0};
    if (SendBankRequest(BankFunctionSelect, &first) != 0) DosBeep(440, 500);
    // The fourth field picks the register: 0 in the first request, 1 here.
    BankRequest second{12, bank, modeType, 1, 0};
    if (SendBankRequest(BankFunctionSelect, &second) != 0) DosBeep(880, 500);
    return 1;
}

int QueryRegister(uint16_t *bank, uint16_t modeType) {
    BankRequest request{12, 0, modeType, 0, 0};
    if (SendBankRequest(BankFunctionQuery, &request) != 0) DosBeep(220, 500);
    *bank = request.bank;
    return 1;
}

} // namespace

int SelectBank(uint16_t bank) {
    // Without a valid mode there is no routine to call, so the mapped bank stays as it was.
    if (CurrentMode < 0 || CurrentMode >= ModeCount) return 1;
    return ModeCatalogue[CurrentMode].setBank(bank);
}

int BankNoneSet(uint16_t) {
    return 1;
}

int BankNoneQuery(uint16_t *bank) {
    *bank = 0;
    return 1;
}

int BankPackedSet(uint16_t bank) {
    return SetBothRegisters(bank, ModeTypePacked);
}
int BankPackedQuery(uint16_t *bank) {
    return QueryRegister(bank, ModeTypePacked);
}
int BankPlanarSet(uint16_t bank) {
    return SetBothRegisters(bank, ModeTypePlanar);
}
int BankPlanarQuery(uint16_t *bank) {
    return QueryRegister(bank, ModeTypePlanar);
}
