#pragma once

#include <string>
#include <string_view>

namespace korvat::device {

// "1 device", "2 devices": a count with its noun, plural unless the count is one.
std::string Counted(long long count, std::string_view noun);

}  // namespace korvat::device
