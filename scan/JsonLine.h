#pragma once

#include <string>

#include "scan/CellText.h"
#include "scan/ScanReport.h"

namespace korvat::scan {

// One JSON object on one line: poll, time (ISO 8601, UTC), host, broadcast and devices, each
// device with remote_ip, local_ip, name, mac, version (strings) and timeout (0 to -4).
std::string FormatJsonLine(const ScanReport& report, Charset charset = Charset::Utf8);

// ISO 8601 in UTC with milliseconds, e.g. 2026-12-15T10:51:23.042Z.
std::string IsoUtcTime(std::chrono::system_clock::time_point time);

}  // namespace korvat::scan
