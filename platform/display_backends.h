// Entry points of each display, used only by the dispatch in display.cpp.
#pragma once

#include <cstdint>

// none: runs the TESSALY_KEYS script until a key byte is queued; with wait
// false it stops at a `wait:` whose time has not come.
void NoneRunScript(bool wait);

bool SdlAvailable();
void SdlModeChanged();
void SdlPresent(bool force);
void SdlPump(bool wait);
void SdlSetTitle(const char *fileName);
bool SdlBeep(uint32_t frequency, uint32_t milliseconds);

bool TerminalAvailable();
void TerminalModeChanged();
void TerminalPresent(bool force);
void TerminalPump(bool wait);
