#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "table/FieldList.h"

namespace korvat {

// Replaces the fields with the pieces of the text between delimiters, at least one. Each piece
// is wrapped in double quotes and the result is read as delimited text, the double quote being
// the quote character and the bytes 0x01-0x20 white space. So a text without a double quote
// splits plainly, nothing trimmed; a double quote inside it can join, cut or add fields.
void Split(char delimiter, std::string_view text, FieldList& fields);

// Split's first fields, read straight from the text as views into it, up to fields.size() of
// them. A double quote changes what Split makes only of the piece that holds it and of those
// after it, so every piece before the first such piece is a field as it stands.
struct LeadingFields {
    std::size_t count = 0;  // fields written
    bool whole = false;     // they are all the fields the text has
};
LeadingFields PlainFields(char delimiter, std::string_view text,
                          std::span<std::string_view> fields) noexcept;

}  // namespace korvat
