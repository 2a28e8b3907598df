#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "scan/CycleCountCells.h"

namespace korvat::scan {

// A page older than this many poll periods is no longer served as fresh: the poll cycle has
// stalled (stopped, blocked or deadlocked), and its last rows may be long untrue.
inline constexpr int kStalledAfterPolls = 3;

// What a scrape gets instead of the page when the cycle behind `cells` has not refreshed for
// longer than that, or nothing while it is fresh.
std::optional<std::string> StalledCycleText(const CycleCountCells& cells,
                                            std::chrono::steady_clock::time_point now);

}  // namespace korvat::scan
