#pragma once

#include <string_view>

#include "table/FieldList.h"

namespace korvat {

// Replaces the fields with the pieces of the text between delimiters, at least one. Each piece
// is wrapped in double quotes and the result is read as delimited text, the double quote being
// the quote character and the bytes 0x01-0x20 white space. So a text without a double quote
// splits plainly, nothing trimmed; a double quote inside it can join, cut or add fields.
void Split(char delimiter, std::string_view text, FieldList& fields);

}  // namespace korvat
