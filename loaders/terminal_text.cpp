/*
 * Rewrites text so that a terminal shows it rather than obeys it. TerminalSafeText sorts the byte
 * at each position by value, and for one above 0x7F asks SequenceLength whether an acceptable
 * UTF-8 character starts there. If so the whole sequence is copied; if not, AppendHex writes that
 * one byte.
 */
#include "loaders/terminal_text.h"

#include <cstdint>

namespace {

void AppendHex(std::string &out, uint8_t byte) {
    static const char Digits[] = "0123456789abcdef";
    out += "\\x";
    out += Digits[byte >> 4];
    out += Digits[byte & 15];
}

// Length of the well-formed UTF-8 sequence that starts at text[at], or 0.
size_t SequenceLength(std::string_view text, size_t at) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    size_t length;
    uint32_t code;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads past 0xF4 only code points past
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const uint8_t next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C2 9B gives 2, then 2 << 6 | 0x1B = 0x9B, a C1
        // control, refused below.
        code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates, code points past U+10FFFF, and the C1
    // controls, which some terminals act on.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F))
        return 0;
    return length;
}

} // namespace

std::string TerminalSafeText(std::string_view text, bool keepLineEnds) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const uint8_t byte = static_cast<uint8_t>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            // Doubled, so that a backslash in the text cannot be mistaken for an escape written
            // here.
            if (byte == '\\') out += '\\';
            out += static_cast<char>(byte);
            ++at;
        } else if (byte == '\n') {
            out += keepLineEnds ? "\n" : "\\n";
            ++at;
        } else if (byte == '\t') {
            out += "\\t";
            ++at;
        } else if (byte < 0x80) {
            AppendHex(out, byte);
            ++at;
        } else if (size_t length = SequenceLength(text, at); length > 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            // Advancing one byte lets a valid character right after a bad byte survive; a refused
            // C2 9B comes out as \xc2, then \x9b.
            AppendHex(out, byte);
            ++at;
        }
    }
    return out;
}
