#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/PollHistory.h"

namespace korvat {

// The largest datagram the endpoint takes; a longer one is cut to this many bytes.
inline constexpr std::size_t kMaxDatagramSize = 2048;

// The poll itself, which every host running korvat also receives, is exactly these 4 bytes.
inline constexpr std::string_view kPollPayload = "PING";

// What one poll stores is bounded, whoever floods the port and from however many addresses,
// and no flood hides a device that answers once per poll. A datagram is admitted in this order:
//
//  1. A sender's first line of the poll is its own, if it is no longer than an ordinary answer
//     needs: it is stored whatever others have sent.
//  2. Past that, a sender stores no more than its share of the poll.
//  3. Within its share, a sender draws on a pool that all senders share, first come.
//
// Once the pool is spent, senders with more to say are cut short, but every device still shows.
// Worst case for one poll: the pool, plus a first line from each of the most senders a poll
// counts (SenderTallies::kMaxSenders): 81,920 lines and 18 MiB of text; over the five polls
// kept, 409,600 lines and 90 MiB.

// The longest first line stored past the pool, sender address and comma included. Real answers
// are under 100 bytes.
inline constexpr std::size_t kMaxFirstLineBytes = 256;
inline constexpr int kMaxSendersPerPoll = SenderTallies::kMaxSenders;

// What one sender address may store in one poll: its fair share, first line included. A device
// answers once per poll, and a gateway answers for the few hundred devices behind it, so 4,096
// lines leave a busy gateway ten times the room it needs. Real answers are under 100 bytes; 1 MiB
// is 256 bytes for each of those lines. Past either limit further datagrams from that address
// are dropped until the next poll, so one chatty or hostile host fills its own share and no more,
// and all one host can make us hold over the five polls kept is 5 MiB of text.
inline constexpr std::uint32_t kMaxLinesPerSenderPerPoll = 4096;
inline constexpr std::uint32_t kMaxTextBytesPerSenderPerPoll = 1u << 20;

// The pool: what all senders together store past their first lines. Four full shares, room for
// the gateways of a big site; 2 MiB holds those lines at 128 bytes each. Kept small, because a
// flood spends it at every poll.
inline constexpr std::uint32_t kMaxLinesPerPoll = 16'384;
inline constexpr std::uint32_t kMaxTextBytesPerPoll = 2u << 20;

// What the receive handler does with one datagram from `sender` (an IPv4 address in host byte
// order): an empty one or the poll itself stores nothing; anything else goes into the newest
// poll list as "sender,record", the record cut at its first NUL byte, if the order above admits
// it. The decision comes before any text is built, so a dropped datagram costs one lookup and a
// few comparisons. Returns whether a line was stored.
bool StoreReplyDatagram(PollHistory& history, std::uint32_t sender, std::string_view payload);

}  // namespace korvat
