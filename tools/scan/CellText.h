#pragma once

#include <string>
#include <string_view>

namespace korvat::scan {

// A device's field as korvat shows it (UTF-8 where the bytes are valid UTF-8, else Latin-1
// byte for byte), written as UTF-8 that is safe on a terminal and in a tab-separated line:
// every control character - C0 (NUL, TAB, CR, LF, ESC ...), DEL and C1 - becomes \xNN with its
// code, and a backslash becomes \\, so the text cannot move the cursor, change colours or
// break a line, and it reads back unambiguously.
std::string EscapedCellText(std::string_view bytes);

// The same text as a JSON string literal, quotes included. Valid JSON for any bytes; control
// characters are written as \u00NN escapes.
std::string JsonStringLiteral(std::string_view bytes);

// How many terminal columns escaped text takes: one per code point.
std::size_t DisplayColumns(std::string_view utf8);

}  // namespace korvat::scan
