#include "base/Failure.h"

namespace korvat {

Failure::Failure(const std::string& message, const char* kind)
    : std::runtime_error(message), kind_(kind), place_(__builtin_return_address(0)) {}

}  // namespace korvat
