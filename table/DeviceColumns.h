#pragma once

#include <array>
#include <string_view>

namespace korvat {

// The device table's columns, left to right.
enum DeviceColumn {
    RemoteIpColumn,
    LocalIpColumn,
    DeviceNameColumn,
    MacAddressColumn,
    VersionColumn,
    TimeoutColumn,
    DeviceColumnCount
};

inline constexpr std::array<std::string_view, DeviceColumnCount> kDeviceColumnHeaders = {
    "Remote/VPN IP", "Local IP", "Device name", "MAC address", "Version", "Timeout"};

// Which field of a reply line each column shows; the timeout column shows no field.
inline constexpr std::array<int, TimeoutColumn> kDeviceColumnFields = {0, 3, 2, 5, 4};

}  // namespace korvat
