#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "scan/ScanReport.h"

namespace korvat::scan {

// The finder's counts where another thread, or the metrics server's process through shared
// memory, reads them as they are, between refreshes too: lock-free atomics only, written by the
// agent alone.
struct CycleCountCells {
    std::atomic<int> polls{0};
    std::atomic<int> failedSends{0};
    std::atomic<std::uint64_t> droppedAnswers{0};
    // When the poll cycle last refreshed (or started), on the steady clock, which every process
    // of the machine reads alike: the server tells a stalled cycle by it.
    std::atomic<std::int64_t> refreshedNs{0};
    std::atomic<std::uint64_t> serverRestarts{0};

    static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free);

    CycleCounts load() const noexcept {
        return {polls.load(std::memory_order_relaxed), failedSends.load(std::memory_order_relaxed),
                droppedAnswers.load(std::memory_order_relaxed),
                serverRestarts.load(std::memory_order_relaxed)};
    }

    void markRefreshed(std::chrono::steady_clock::time_point when) noexcept {
        refreshedNs.store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count(),
            std::memory_order_relaxed);
    }
    std::chrono::steady_clock::time_point refreshed() const noexcept {
        return std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(refreshedNs.load(std::memory_order_relaxed)));
    }
};

}  // namespace korvat::scan
