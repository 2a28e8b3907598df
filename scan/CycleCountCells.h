#pragma once

#include <atomic>
#include <cstdint>

#include "scan/ScanReport.h"

namespace korvat::scan {

// The finder's counts where another thread, or the metrics server's process through shared
// memory, reads them as they are, between refreshes too: lock-free atomics only, written by the
// poll cycle alone.
struct CycleCountCells {
    std::atomic<int> polls{0};
    std::atomic<int> failedSends{0};
    std::atomic<std::uint64_t> droppedAnswers{0};

    static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free);

    CycleCounts load() const noexcept {
        return {polls.load(std::memory_order_relaxed), failedSends.load(std::memory_order_relaxed),
                droppedAnswers.load(std::memory_order_relaxed)};
    }
};

}  // namespace korvat::scan
