// The screen device session, mode setting and the video window pointer.
#pragma once

#include <cstdint>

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
