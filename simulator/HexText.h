#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvat::device {

// Lower-case hex, two digits a byte, nothing between them.
std::string ToHex(std::string_view bytes);

// Pairs of hex digits in either case; blanks and colons between bytes are allowed. Nothing
// when the text holds anything else or an odd digit.
std::optional<std::string> FromHex(std::string_view text);

}  // namespace korvat::device
