/*
 * Decodes one key from the front of a terminal's byte stream, keeping no state between calls.
 * TranslateTerminalKey handles plain bytes itself and sorts escape sequences by the byte after
 * ESC; LetterKey and TildeKey then turn the final letter or the number into a prefix and scan
 * code. The caller keeps the bytes, drops as many as the result says and calls again for the next
 * key.
 */
#include "platform/host/terminal_keys.h"

#include "platform/host/key_codes.h"

namespace {

void Extended(uint8_t prefix, uint8_t scan, uint8_t out[2], int *outCount) {
    out[0] = prefix;
    out[1] = scan;
    *outCount = 2;
}

// Final letter of CSI or SS3 sequences: cursor keys, Home, End, F1 to F4.
bool LetterKey(uint8_t letter, uint8_t out[2], int *outCount) {
    switch (letter) {
    case 'A': Extended(KeyPrefixCursor, ScanUp, out, outCount); return true;
    case 'B': Extended(KeyPrefixCursor, ScanDown, out, outCount); return true;
    case 'C': Extended(KeyPrefixCursor, ScanRight, out, outCount); return true;
    case 'D': Extended(KeyPrefixCursor, ScanLeft, out, outCount); return true;
    case 'H': Extended(KeyPrefixCursor, ScanHome, out, outCount); return true;
    case 'F': Extended(KeyPrefixCursor, ScanEnd, out, outCount); return true;
    case 'P': Extended(KeyPrefixExtended, ScanF1, out, outCount); return true;
    case 'Q': Extended(KeyPrefixExtended, ScanF1 + 1, out, outCount); return true;
    case 'R': Extended(KeyPrefixExtended, ScanF1 + 2, out, outCount); return true;
    case 'S': Extended(KeyPrefixExtended, ScanF1 + 3, out, outCount); return true;
    default: return false;
    }
}

// CSI n ~ : Home, Ins, Del, End, PgUp, PgDn and the function keys.
bool TildeKey(int n, uint8_t out[2], int *outCount) {
    switch (n) {
    case 1:
    case 7: Extended(KeyPrefixCursor, ScanHome, out, outCount); return true;
    case 2: Extended(KeyPrefixCursor, ScanIns, out, outCount); return true;
    case 3: Extended(KeyPrefixCursor, ScanDel, out, outCount); return true;
    case 4:
    case 8: Extended(KeyPrefixCursor, ScanEnd, out, outCount); return true;
    case 5: Extended(KeyPrefixCursor, ScanPgUp, out, outCount); return true;
    case 6: Extended(KeyPrefixCursor, ScanPgDn, out, outCount); return true;
    default: break;
    }
    // The index is the distance from ScanF1. The codes have a gap at 16, so 15 at index 4 gives F5
    // and 17 at index 5 gives F6.
    static const int functionCodes[10] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
    for (int i = 0; i < 10; ++i) {
        if (functionCodes[i] == n) {
            Extended(KeyPrefixExtended, static_cast<uint8_t>(ScanF1 + i), out, outCount);
            return true;
        }
    }
    return false;
}

} // namespace

int TranslateTerminalKey(const uint8_t *bytes, int count, bool complete, uint8_t out[2],
                         int *outCount) {
    *outCount = 0;
    // Empty input gives 0 even with complete set.
    if (count <= 0) return 0;
    uint8_t first = bytes[0];
    if (first != 27) {
        *outCount = 1;
        // Other bytes pass through singly, so a two-byte UTF-8 character comes out as two keys.
        out[0] = first == '\n' ? KeyEnter : first == 0x7F ? KeyBackspace : first;
        return 1;
    }
    if (count == 1) {
        if (!complete) return 0;
        out[0] = KeyEscape;
        *outCount = 1;
        return 1;
    }
    uint8_t second = bytes[1];
    if (second == 'O') { // SS3
        if (count < 3) {
            if (!complete) return 0;
        } else if (LetterKey(bytes[2], out, outCount)) {
            return 3;
        } else {
            *outCount = 0;
            return 3; // unknown sequence: dropped
        }
    } else if (second == '[' && count >= 3 && bytes[2] == '[') {
        // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
        if (count >= 4) {
            // C gives ScanF1 + 2, which is F3. Another letter still uses up the four bytes but
            // yields no key, as *outCount stays 0.
            uint8_t letter = bytes[3];
            if (letter >= 'A' && letter <= 'E')
                Extended(KeyPrefixExtended, static_cast<uint8_t>(ScanF1 + (letter - 'A')), out,
                         outCount);
            return 4;
        }
        if (!complete) return 0;
    } else if (second == '[') { // CSI: parameters, then a final byte
        int i = 2;
        int n = 0;
        bool firstNumberDone = false;
        // Only the first number counts; later ones, such as modifiers, are skipped. ESC [ 15;2 ~
        // gives n = 15, plain F5. The test against 1000 keeps n at 9999 or less, so a long run of
        // digits can't overflow it.
        while (i < count && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
            if (bytes[i] == ';')
                firstNumberDone = true;
            else if (!firstNumberDone && n < 1000)
                n = n * 10 + (bytes[i] - '0');
            ++i;
        }
        if (i < count) {
            uint8_t final = bytes[i];
            // A letter ignores n: ESC [ 1;5 A is the same Up as ESC [ A.
            bool known =
                final == '~' ? TildeKey(n, out, outCount) : LetterKey(final, out, outCount);
            if (!known) *outCount = 0;
            // An unknown sequence is used up whole with no key, so its bytes aren't read as typed
            // text.
            return i + 1;
        }
        if (!complete) return 0;
    } else {
        // ESC followed by an ordinary byte (Alt+key): the Escape key alone.
        out[0] = KeyEscape;
        *outCount = 1;
        // Only ESC is used up; the byte after it becomes a key of its own on the next call.
        return 1;
    }
    // An unfinished sequence when no more bytes will come: a lone Escape.
    out[0] = KeyEscape;
    *outCount = 1;
    // The bytes after ESC stay with the caller: ESC [ 1 gives Escape now, then [ and 1 as plain
    // keys.
    return 1;
}
