#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/ScanReport.h"

namespace korvat::scan {

// Prometheus scrapes every device row as a series of its own; past this many a flood of
// distinct answers would choke the scrape and Prometheus' memory, so the rest are counted
// instead (korvat_device_rows_left_out).
inline constexpr std::size_t kMaxDeviceSeries = 10'000;

// The families a refresh gives, in Prometheus' text format (version 0.0.4):
// korvat_device_timeout_polls, one series per row in table order with its five cells as labels
// and its timeout as the value (rows whose labels equal an earlier row's share its series,
// which keeps the freshest timeout); korvat_devices; korvat_device_rows_left_out by reason;
// korvat_last_refresh_timestamp_seconds; and for each network polled, korvat_poll_success
// (1 when its latest poll was sent, 0 when not) and korvat_last_poll_success_timestamp_seconds.
std::string FormatDeviceMetrics(const ScanReport& report, std::size_t maxSeries = kMaxDeviceSeries);

// The counters of the poll cycle and korvat_scan_build_info.
std::string FormatCycleMetrics(const CycleCounts& counts, std::string_view version);

// A device's field as a label value between the quotes: the text korvat-scan prints in
// tab-separated lines (valid UTF-8; control characters as \xNN, a backslash as \\), with the
// escapes the format asks for on top (\\ and \").
void AppendLabelValue(std::string& out, std::string_view bytes);

}  // namespace korvat::scan
