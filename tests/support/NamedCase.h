#pragma once

#include <ostream>
#include <string>

namespace korvat::testing {

// Rows of a case table carry a name; gtest prints that instead of the row's bytes.
template <typename Case>
requires requires(const Case& c) {
    std::string(c.name);
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The test name gtest gives each row of a table.
inline constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

}  // namespace korvat::testing
