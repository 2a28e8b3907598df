#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvat::scan {

// What the reader's terminal takes: UTF-8, or (a locale without UTF-8, such as LANG=C or a
// Latin-1 terminal) nothing beyond ASCII.
enum class Charset { Utf8, Ascii };

// A device's field as korvat shows it (UTF-8 where the bytes are valid UTF-8, else Latin-1
// byte for byte), written as UTF-8 that is safe on a terminal and in a tab-separated line, and
// reads back unambiguously:
// - a control character - C0 (NUL, TAB, CR, LF, ESC ...), DEL and C1 - is written as \xNN with
//   its code, and a backslash as \\, so the text cannot move the cursor, change colours or
//   break a line;
// - so are the characters that change how the text around them is shown without showing
//   themselves - format characters such as U+202E (right-to-left override), U+200B (zero
//   width space) and U+FEFF, and the line and paragraph separators U+2028 and U+2029 - and
//   any character the C library gives no width: \xNN up to U+00FF, else \uNNNN or \UNNNNNNNN;
// - with Charset::Ascii every byte of the UTF-8 text from 0x80 up is written as \xNN, since
//   such a terminal would take 0x80-0x9F for C1 controls.
std::string EscapedCellText(std::string_view bytes, Charset charset = Charset::Utf8);

// The same, appended to `out`; returns the terminal cells the appended text takes.
std::size_t AppendEscapedCellText(std::string& out, std::string_view bytes, Charset charset);

// The same text as a JSON string literal, quotes included. Valid JSON for any bytes: control
// characters, format characters and the line and paragraph separators are written as \uNNNN
// escapes, and with Charset::Ascii every character beyond ASCII too.
std::string JsonStringLiteral(std::string_view bytes, Charset charset = Charset::Utf8);

// The same, appended to `out`.
void AppendJsonStringLiteral(std::string& out, std::string_view bytes, Charset charset);

// The terminal cells a character takes, as the C library's wcwidth gives them under a UTF-8
// locale: 0 for combining marks, 2 for wide East Asian characters and most emoji, -1 for one
// that is not to be shown.
int CharacterCells(char32_t codePoint);

// How many terminal cells escaped text takes.
std::size_t DisplayColumns(std::string_view utf8);

// How many bytes of escaped text fit into `columns` cells, so that a cut never splits a
// character, nor a wide one over the edge.
std::size_t BytesWithinColumns(std::string_view utf8, std::size_t columns);

}  // namespace korvat::scan
