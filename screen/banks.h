// Bank switching: mapping a 64 KB stretch of video memory into the window.
#pragma once

#include <cstdint>

// Selects bank n through the bank routine of the mode in force; returns 1.
int SelectBank(uint16_t bank);

int BankNoneSet(uint16_t bank);
int BankNoneQuery(uint16_t *bank);
int BankPackedSet(uint16_t bank);
int BankPackedQuery(uint16_t *bank);
int BankPlanarSet(uint16_t bank);
int BankPlanarQuery(uint16_t *bank);
