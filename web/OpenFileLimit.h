#pragma once

#include <cstddef>

namespace korvat::web {

// Raises this process's soft limit of open files to its hard limit (systemd's default soft
// limit of 1,024 is kept low only for programs that still use select()), and returns the soft
// limit in force after. A process that may not raise it keeps the limit it has.
std::size_t RaiseOpenFileLimit();

// The soft limit of open files in force.
std::size_t OpenFileLimit();

}  // namespace korvat::web
