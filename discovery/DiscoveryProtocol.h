#pragma once

#include <cstdint>
#include <string_view>

namespace korvat {

// What every program of ours that polls or answers agrees on: korvat's window, korvat-scan and
// the device simulator.
inline constexpr std::uint16_t kDiscoveryPort = 15192;  // polls leave from it and go to it
// The poll, which every host running korvat also receives, is exactly these 4 bytes.
inline constexpr std::string_view kPollPayload = "PING";
inline constexpr int kPollPeriodMs = 7777;
inline constexpr int kFirstPollDelayMs = 1000;  // korvat's window; korvat-scan polls at once
inline constexpr int kRefreshDelayMs = 1000;    // after each poll

}  // namespace korvat
