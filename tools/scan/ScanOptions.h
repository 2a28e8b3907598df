#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvat::scan {

// What the command line asks of korvat-scan.
struct ScanOptions {
    bool once = false;
    std::optional<int> polls;  // end after this many refreshes
    bool json = false;
    std::string interfaceName;  // empty: the host address korvat would take
    bool help = false;
    bool version = false;

    // How many refreshes to print before ending; unset: until stopped.
    std::optional<int> refreshLimit() const { return once ? std::optional<int>(1) : polls; }
};

// A command line korvat-scan cannot follow; the message says which argument and why.
struct ScanUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// GNU style: --polls 3 and --polls=3, unique abbreviations of long options, -h, -V, and "--"
// ending the options. korvat-scan takes no operands.
ScanOptions ParseScanOptions(const std::vector<std::string>& arguments);

extern const char* const kScanUsage;

}  // namespace korvat::scan
