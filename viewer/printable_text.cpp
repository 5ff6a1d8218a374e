/*
 * Copies text byte by byte, replacing control bytes and backslashes with hexadecimal escapes.
 */
#include "viewer/printable_text.h"

#include <cstdio>

std::string PrintableText(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and be
        // escaped.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
