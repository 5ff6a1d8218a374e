// Text that comes from a picture file or a file name (comments, names in
// messages), made safe to write to a terminal.
#pragma once

#include <string>
#include <string_view>

// The text with every control character written out as an escape, so that
// it cannot move the cursor, change colours or set the terminal's title:
// C0 controls and DEL as \xNN (tab as \t, and line feed as \n unless
// keepLineEnds), C1 controls (U+0080 to U+009F) and bytes that are not
// UTF-8 as \xNN for each byte, and the backslash itself as \\. Printable
// ASCII and well-formed UTF-8 pass unchanged.
std::string TerminalSafeText(std::string_view text, bool keepLineEnds = false);
