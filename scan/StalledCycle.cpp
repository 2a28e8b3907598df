#include "scan/StalledCycle.h"

#include "discovery/DiscoveryProtocol.h"

namespace korvat::scan {

std::optional<std::string> StalledCycleText(const CycleCountCells& cells,
                                            std::chrono::steady_clock::time_point now) {
    const auto since = now - cells.refreshed();
    if (since <= std::chrono::milliseconds(kStalledAfterPolls * kPollPeriodMs)) return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return "korvat-scan: the poll cycle has stalled: no refresh for " + std::to_string(seconds) +
           " s (a refresh is due every " + std::to_string(kPollPeriodMs) +
           " ms); the devices are not served until it refreshes again\n";
}

}  // namespace korvat::scan
