#pragma once

#include <string_view>

namespace korvat {

// The one comparison of reply lines, for the order of every list and for every look-up: byte
// by byte with the letters A-Z folded to lower case, so "," < "." < digits, and a line that is
// the beginning of a longer one sorts first. Returns <0, 0 or >0.
int CompareIgnoringCase(std::string_view a, std::string_view b) noexcept;

// A byte as the comparison sees it: A-Z as a-z, every other byte as it is.
inline unsigned char FoldedByte(unsigned char byte) noexcept {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
}

inline bool EqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && CompareIgnoringCase(a, b) == 0;
}

// Text is stored up to its first NUL byte; what follows it is lost.
inline std::string_view UpToFirstNul(std::string_view text) noexcept {
    return text.substr(0, text.find('\0'));
}

}  // namespace korvat
