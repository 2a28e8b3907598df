#pragma once

#include <sys/types.h>

namespace korvat::testing {

// The first child of `parent` (started by its main thread), or -1: for korvat-scan, the process
// its metrics server runs in.
pid_t FirstChildOf(pid_t parent);

}  // namespace korvat::testing
