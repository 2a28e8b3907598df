#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/DiscoveryProtocol.h"
#include "discovery/PollHistory.h"

namespace korvat {

// What one poll may store at most, from all senders together. Anyone on the subnet can flood
// the port, from many spoofed addresses too; past these limits further answers of the same
// poll are dropped, so memory stays bounded. Real networks stay far below them.
inline constexpr int kMaxLinesPerPoll = 100'000;
inline constexpr std::size_t kMaxTextBytesPerPoll = 64u << 20;

// What one sender address may store in one poll: its fair share. A device answers once per
// poll, and a gateway answers for the few hundred devices behind it, so 4,096 lines leave a
// busy gateway ten times the room it needs. Real answers are under 100 bytes; 1 MiB is 256
// bytes for each of those lines. Past either limit further datagrams from that address are
// dropped until the next poll, so one chatty or hostile host fills its own share and no more:
// every other sender's answers are stored as before, and all one host can make us hold over the
// five polls kept is 5 MiB of text.
inline constexpr std::uint32_t kMaxLinesPerSenderPerPoll = 4096;
inline constexpr std::uint32_t kMaxTextBytesPerSenderPerPoll = 1u << 20;

// What the receive handler does with one datagram from `sender` (an IPv4 address in host byte
// order): an empty one or the poll itself stores nothing; anything else goes into the newest
// poll list as "sender,record", the record cut at its first NUL byte, unless the poll or the
// sender's share of it is full. The decision comes before any text is built, so a dropped
// datagram costs a comparison and one lookup. Returns whether a line was stored.
bool StoreReplyDatagram(PollHistory& history, std::uint32_t sender, std::string_view payload);

}  // namespace korvat
