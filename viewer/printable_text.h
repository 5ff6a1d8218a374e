#pragma once

#include <string>

// Text from a file or a file name made safe for a terminal: control
// characters (and the backslash that introduces an escape) are written as
// \xNN escapes, so that no byte of it can move the cursor, set the title or
// change colours. Other bytes, UTF-8 sequences included, stay as they are.
std::string PrintableText(const char *text);
