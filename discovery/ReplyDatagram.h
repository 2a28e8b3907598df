#pragma once

#include <cstddef>
#include <string_view>

#include "discovery/SortedLineList.h"

namespace korvat {

// The largest datagram the endpoint takes; a longer one is cut to this many bytes.
inline constexpr std::size_t kMaxDatagramSize = 2048;

// The poll itself, which every host running korvat also receives, is exactly these 4 bytes.
inline constexpr std::string_view kPollPayload = "PING";

// What one poll may store at most. Anyone on the subnet can flood the port; past these limits
// further answers of the same poll are dropped, so memory stays bounded. Real networks stay far
// below them.
inline constexpr int kMaxLinesPerPoll = 100'000;
inline constexpr std::size_t kMaxTextBytesPerPoll = 64u << 20;

// What the receive handler does with one datagram: an empty one or the poll itself stores
// nothing; anything else goes into the newest poll list as "sender,record", the record cut at
// its first NUL byte, unless the poll is full. Returns whether a line was stored.
bool StoreReplyDatagram(SortedLineList& newest, std::string_view senderAddress,
                        std::string_view payload);

}  // namespace korvat
