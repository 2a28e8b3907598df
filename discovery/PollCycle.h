#pragma once

#include <cstdint>

namespace korvat {

// The numbers of the poll cycle, the same for every program that polls: korvat's window and
// korvat-scan. The poll datagram itself is kPollPayload (ReplyDatagram.h).
inline constexpr std::uint16_t kDiscoveryPort = 15192;  // polls leave from it and go to it
inline constexpr int kPollPeriodMs = 7777;
inline constexpr int kFirstPollDelayMs = 1000;  // korvat's window; korvat-scan polls at once
inline constexpr int kRefreshDelayMs = 1000;    // after each poll

// The step of the poll tick and of the refresh that lets pending events and received datagrams
// run, then returns without waiting for more: answers that arrived meanwhile are stored here.
void ProcessPendingEvents();

}  // namespace korvat
