#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvat::scan {

// Where --metrics serves: an IPv4 address, or an IPv6 one without brackets, and a TCP port.
struct MetricsAddress {
    std::string host = "127.0.0.1";  // only this computer, unless told otherwise
    std::uint16_t port = 0;

    bool operator==(const MetricsAddress&) const = default;
};

// --metrics [ADDR:]PORT, [IPV6]:PORT included; throws ScanUsageError saying why not.
MetricsAddress ParseMetricsAddress(const std::string& text);

// What the command line asks of korvat-scan.
struct ScanOptions {
    bool once = false;
    std::optional<int> polls;  // end after this many refreshes
    bool json = false;
    // Each polled from the one socket, in the order first given; none: the host address
    // korvat would take.
    std::vector<std::string> interfaceNames;
    std::optional<MetricsAddress> metrics;
    std::string webConfigFile;       // TLS and basic auth for --metrics; empty: plain HTTP
    std::string checkWebConfigFile;  // only check this web configuration and exit
    bool help = false;
    bool version = false;

    // How many refreshes to print before ending; unset: until stopped.
    std::optional<int> refreshLimit() const { return once ? std::optional<int>(1) : polls; }
};

// A command line korvat-scan cannot follow; the message says which argument and why.
struct ScanUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// As korvat-device reads its command line (QCommandLineParser): --polls 3 and --polls=3, -n3,
// grouped short options (-1j), "--" ending the options; unique abbreviations of long options
// are taken too. A single-valued option given twice keeps its last value; --interface adds up.
// korvat-scan takes no operands.
ScanOptions ParseScanOptions(const std::vector<std::string>& arguments);

extern const char* const kScanUsage;

}  // namespace korvat::scan
