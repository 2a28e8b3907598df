#include "discovery/ReplyDatagram.h"

#include <limits>

#include "base/LineComparison.h"
#include "base/SharedText.h"
#include "discovery/DottedQuad.h"

namespace korvat {

namespace {

static_assert(kMaxLinesPerSenderPerPoll <=
                  std::numeric_limits<decltype(SenderTallies::Tally::lines)>::max(),
              "a tally counts a whole share of lines");

// "255.255.255.255,"
constexpr std::size_t kLongestAddressAndComma = 16;

// Whether the sender may store a line past its first, of at most `bytes`: within its share, and
// within its part of the pool, counting itself among the senders drawing on it.
bool HasRoom(const SenderTallies::Tally& share, int poolSenders, std::size_t bytes) noexcept {
    if (share.lines >= kMaxLinesPerSenderPerPoll ||
        share.textBytes >= kMaxTextBytesPerSenderPerPoll) {
        return false;
    }
    const std::uint64_t parts = static_cast<std::uint64_t>(poolSenders) + !share.drawsOnPool;
    return (share.lines + 1ull) * parts <= kPoolLinesPerPoll &&
           (share.textBytes + static_cast<std::uint64_t>(bytes)) * parts <= kPoolTextBytesPerPoll;
}

}  // namespace

bool StoreReplyDatagram(PollHistory& history, std::uint32_t sender, std::string_view payload) {
    if (payload.empty() || payload == kPollPayload) return false;
    SenderTallies& tallies = history.ListBox1Senders;
    SenderTallies::Tally* const share = tallies.of(sender);
    if (!share) return false;

    DottedQuadText address;
    std::string_view from;
    std::string_view record;
    bool first = false;
    if (share->lines == 0) {
        // Looks no further than a first line may reach, so a long datagram is cheap to refuse.
        from = DottedQuad(sender, address);
        const std::size_t room = kMaxFirstLineBytes - from.size() - 1;
        record = UpToFirstNul(payload.substr(0, room + 1));
        first = record.size() <= room;
    }
    if (!first) {
        // What a flood sends most ends here: more from a sender that has had its part.
        if (!HasRoom(*share, tallies.poolSenders(), kLongestAddressAndComma + payload.size())) {
            return false;
        }
        if (from.empty()) from = DottedQuad(sender, address);
        record = UpToFirstNul(payload);
    }

    const SharedText line(from, ',', record);
    history.ListBox1.add(line);
    ++share->lines;
    share->textBytes += static_cast<std::uint32_t>(line.size());
    if (!first) tallies.joinPool(*share);
    return true;
}

}  // namespace korvat
