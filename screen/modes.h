// The screen device session, mode setting and the video window pointer.
#pragma once

#include <cstdint>

// The screen library's side of the one display card, shared by every caller
// as the card itself is (the viewer, the mode switch and the FLI player all
// draw into the same window of the same mode): the device session and the
// mode last requested. Global for the reason the card's state record is.
extern uint32_t ScreenDevice; // 0 while the device is not open
extern int32_t ScreenWidth;   // geometry of the mode last requested
extern int32_t ScreenHeight;
extern int32_t BankGranularity; // bytes
extern uint8_t *ScreenBase;     // the 64 KB video window

bool OpenScreenDevice();
void CloseScreenDevice();
// 0 when the mode is in force, otherwise the platform's nonzero result.
int SetMode(uint16_t index);
int SetTweakedMode(int index);
uint8_t *GetScreenPointer();
