// Keys pressed in the window on X11, as the PC console delivers them (see
// key_codes.h): the key's symbol as the keyboard's layout and modifiers give
// it, and the text it types.
#pragma once

#ifdef TESSALY_HAVE_X11

#include <X11/X.h>
#include <cstdint>

// F11 and Alt+Enter toggle full screen; they are not passed on as keys.
bool X11KeyTogglesFullScreen(KeySym symbol, unsigned modifiers);

// The key bytes for a key with that symbol that typed text (textLength
// bytes, Latin-1 as Xlib gives it): up to two into out, their count
// returned. Keys of their own (Escape, Enter, cursor block, function keys,
// the keypad without NumLock) by their symbol, other keys by the printable
// character they type; nothing for the rest (modifiers, control characters).
int X11KeyBytes(KeySym symbol, const char *text, int textLength, uint8_t out[2]);

#endif
