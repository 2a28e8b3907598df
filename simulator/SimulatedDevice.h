#pragma once

#include <string>
#include <string_view>

namespace korvat::device {

// What one simulated device says about itself; its record is TAG,NAME,IP,VERSION,MAC.
struct SimulatedDevice {
    std::string name;
    std::string ip;  // empty: the device reports the address it answers from
    std::string version;
    std::string mac;
};

// The number-th generated device (from 1): dev-001, version 1.0.number, MAC
// 02:00:00:00:00:01 and up (a locally administered range, so no real vendor's).
SimulatedDevice GeneratedDevice(int number);

// "NAME,IP,VERSION,MAC" as given to --device. Throws UsageError unless there are exactly four
// fields, the IP is empty or a dotted IPv4 address and the MAC is six hex pairs joined by
// colons; name and version may be anything, empty too.
SimulatedDevice ParseDevice(std::string_view text);

// A dotted IPv4 address such as 192.168.1.20 (no host names, no shortened forms).
bool IsIPv4Address(const std::string& text);

}  // namespace korvat::device
