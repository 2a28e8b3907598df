#pragma once

#include <stdexcept>

namespace korvat::device {

// A command line korvat-device cannot follow; the message says which option and why.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace korvat::device
