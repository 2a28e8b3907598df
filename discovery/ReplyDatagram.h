#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/DiscoveryProtocol.h"
#include "discovery/PollHistory.h"

namespace korvat {

// What one poll stores is bounded, whoever floods the port and from however many addresses, and
// no flood crowds out the answers of others. A datagram is admitted in this order:
//
//  1. A sender's first line of the poll is its own if it is no longer than an ordinary answer
//     needs: a device that answers once per poll is stored whatever others send.
//  2. Past that, a sender stores no more than its share of the poll...
//  3. ...and no more than its part of the pool, which is shared out evenly among the senders
//     drawing on it so far. However many addresses a flood comes from, a gateway answering for
//     the devices behind it keeps its part; the more addresses, the smaller each part.
//
// A poll counts at most kMaxSendersPerPoll senders; past them a new sender stores nothing. The
// most one poll can hold, with senders arriving one by one and each taking all it may, is
// 192,955 lines and 32 MiB of text; over the five polls kept, 964,775 lines and 161 MiB.

// The longest first line stored outside the share and the pool, sender address and comma
// included. Real answers are under 100 bytes.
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

// The pool: with m senders past their first line, each may hold 1/m of these, its first line
// included. Four senders still get a full share of lines, two a full share of text. A datagram
// is counted at its whole length, as if from the longest address, so that dropping it needs no
// look at its bytes.
inline constexpr std::uint32_t kPoolLinesPerPoll = 16'384;
inline constexpr std::uint32_t kPoolTextBytesPerPoll = 2u << 20;

// What the receive handler does with one datagram from `sender` (an IPv4 address in host byte
// order): an empty one or the poll itself stores nothing; anything else goes into the newest
// poll list as "sender,record", the record cut at its first NUL byte, if the order above admits
// it. The decision comes before any text is built, so a dropped datagram costs one lookup and a
// few comparisons. Returns whether a line was stored.
bool StoreReplyDatagram(PollHistory& history, std::uint32_t sender, std::string_view payload);

}  // namespace korvat
