#pragma once

#include <chrono>

namespace korvat::bench {

using Clock = std::chrono::steady_clock;

// Seconds from `from` to now, for the parts of an iteration timed apart.
inline double SecondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

}  // namespace korvat::bench
