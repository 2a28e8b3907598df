#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/DiscoveryProtocol.h"
#include "simulator/SimulatedDevice.h"

namespace korvat::device {

// Selects the first `count` devices; all of them when count is unset.
struct DeviceSelection {
    std::optional<int> count;
    bool includes(std::size_t index) const { return !count || index < std::size_t(*count); }
};

struct SimulatorOptions {
    std::uint16_t port = kDiscoveryPort;
    std::string tag = "MS1";
    std::vector<SimulatedDevice> devices;  // in command-line order, generated ones included
    int burst = 0;                         // further distinct records per poll

    std::vector<std::string> sources;  // empty: answer from the listening socket
    bool sourcesFromInterfaces = false;

    std::chrono::milliseconds delay{0};
    DeviceSelection delayed;  // unset: raw and burst answers wait too
    std::optional<int> stopAfter;
    DeviceSelection stopping;
    std::optional<int> changeAfter;
    DeviceSelection changing;
    std::optional<std::string> newVersion;  // unset: the old version with ".1" appended

    std::vector<std::string> raw;
    std::optional<std::chrono::milliseconds> flood;  // from the first poll on, this long
    std::vector<std::string> floodFrom;              // in turn; empty: any local address
    std::string recordPolls;

    std::optional<int> polls;
    std::optional<std::chrono::milliseconds> duration;
    bool help = false;
    bool version = false;
};

// The arguments after the program's name. Options that take one value keep the last one given;
// --device, --raw and --raw-hex add up in the order given. Throws UsageError for an unknown
// option, a missing or malformed value, a stray argument, or a simulator that would answer
// nothing at all.
SimulatorOptions ParseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace korvat::device
