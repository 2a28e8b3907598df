#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "table/DeviceColumns.h"

namespace korvat::scan {

// One row of the device table: the five text cells as the device sent them (bytes, in the
// table's column order) and the timeout, 0 to -4.
struct ScannedDevice {
    std::array<std::string, TimeoutColumn> cells;
    int timeout = 0;
};

// What one refresh found, for the writers to print.
struct ScanReport {
    int poll = 0;  // the poll this refresh follows, counted from 1
    std::chrono::system_clock::time_point time;
    std::string host;
    std::string broadcast;
    std::vector<ScannedDevice> devices;  // in the table's order
};

}  // namespace korvat::scan
