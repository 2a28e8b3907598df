#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "table/DeviceRow.h"

namespace korvat::scan {

// What one refresh found, for the writers to print.
struct ScanReport {
    int poll = 0;         // the poll this refresh follows, counted from 1
    int failedSends = 0;  // since the start
    std::uint64_t droppedAnswers =
        0;  // since the start: past a sender's share or the poll's limits
    std::chrono::system_clock::time_point time;
    std::string host;
    std::string broadcast;
    std::vector<DeviceRow> devices;  // the refresh's rows, in the table's order
};

// What the finder has counted since the start, as it is now: between refreshes too.
struct CycleCounts {
    int polls = 0;
    int failedSends = 0;
    std::uint64_t droppedAnswers = 0;
};

}  // namespace korvat::scan
