/*
 * Turns an X key symbol and the text it typed into one or two PC key bytes. The symbol is tried
 * first, in a table and then in the F1 to F10 range, and the text last, so Enter or Escape is
 * settled before its control character would be turned down. Nothing is kept between calls.
 * X11KeyBytes does not test for the full-screen keys itself: unless X11KeyTogglesFullScreen is
 * asked first, Alt+Enter comes out as a plain Enter.
 */
#include "platform/host/x11_keys.h"

#ifdef TESSALY_HAVE_X11

#include <X11/keysym.h>

#include "platform/host/key_codes.h"

namespace {

struct KeyOfItsOwn {
    KeySym symbol;
    uint8_t first, second;
    int count;
};

// A key of the separate cursor block gives 0xE0 and its scan code; the
// keypad's keys without NumLock give 0 and the same scan codes.
constexpr KeyOfItsOwn KeysOfTheirOwn[] = {
    {XK_Escape, KeyEscape, 0, 1},
    {XK_Return, KeyEnter, 0, 1},
    {XK_KP_Enter, KeyEnter, 0, 1},
    {XK_BackSpace, KeyBackspace, 0, 1},
    {XK_Tab, KeyTab, 0, 1},
    {XK_ISO_Left_Tab, KeyTab, 0, 1},
    {XK_Up, KeyPrefixCursor, ScanUp, 2},
    {XK_Down, KeyPrefixCursor, ScanDown, 2},
    {XK_Left, KeyPrefixCursor, ScanLeft, 2},
    {XK_Right, KeyPrefixCursor, ScanRight, 2},
    {XK_Home, KeyPrefixCursor, ScanHome, 2},
    {XK_End, KeyPrefixCursor, ScanEnd, 2},
    {XK_Prior, KeyPrefixCursor, ScanPgUp, 2},
    {XK_Next, KeyPrefixCursor, ScanPgDn, 2},
    {XK_Insert, KeyPrefixCursor, ScanIns, 2},
    {XK_Delete, KeyPrefixCursor, ScanDel, 2},
    {XK_KP_Home, KeyPrefixExtended, ScanHome, 2},
    {XK_KP_Up, KeyPrefixExtended, ScanUp, 2},
    {XK_KP_Prior, KeyPrefixExtended, ScanPgUp, 2},
    {XK_KP_Left, KeyPrefixExtended, ScanLeft, 2},
    {XK_KP_Right, KeyPrefixExtended, ScanRight, 2},
    {XK_KP_End, KeyPrefixExtended, ScanEnd, 2},
    {XK_KP_Down, KeyPrefixExtended, ScanDown, 2},
    {XK_KP_Next, KeyPrefixExtended, ScanPgDn, 2},
    {XK_KP_Insert, KeyPrefixExtended, ScanIns, 2},
    {XK_KP_Delete, KeyPrefixExtended, ScanDel, 2},
};

} // namespace

bool X11KeyTogglesFullScreen(KeySym symbol, unsigned modifiers) {
    return symbol == XK_F11 ||
           ((symbol == XK_Return || symbol == XK_KP_Enter) && (modifiers & Mod1Mask));
}

int X11KeyBytes(KeySym symbol, const char *text, int textLength, uint8_t out[2]) {
    for (const KeyOfItsOwn &k : KeysOfTheirOwn) {
        if (k.symbol == symbol) {
            out[0] = k.first;
            out[1] = k.second;
            return k.count;
        }
    }
    // Counts on consecutive symbols and scan codes: XK_F3 is XK_F1 + 2 and gives ScanF1 + 2.
    if (symbol >= XK_F1 && symbol <= XK_F10) {
        out[0] = KeyPrefixExtended;
        out[1] = static_cast<uint8_t>(ScanF1 + (symbol - XK_F1));
        return 2;
    }
    // Characters as the layout gives them; only plain ASCII has a PC code.
    if (textLength == 1) {
        const uint8_t c = static_cast<uint8_t>(text[0]);
        // Space to tilde pass. Latin-1 0xE0 must not: as a key byte it is the cursor prefix, and
        // the byte after it would be taken for a scan code.
        if (c >= 0x20 && c < 0x7F) {
            out[0] = c;
            return 1;
        }
    }
    return 0;
}

#endif
