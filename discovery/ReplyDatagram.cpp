#include "discovery/ReplyDatagram.h"

#include "base/LineComparison.h"
#include "base/SharedText.h"
#include "discovery/DottedQuad.h"

namespace korvat {

namespace {

// Whether a line that is not its sender's first still fits the sender's share and the pool.
bool HasRoom(const SenderTallies::Tally& share, const SenderTallies::Tally& pool) noexcept {
    return share.lines < kMaxLinesPerSenderPerPoll &&
           share.textBytes < kMaxTextBytesPerSenderPerPoll && pool.lines < kMaxLinesPerPoll &&
           pool.textBytes < kMaxTextBytesPerPoll;
}

}  // namespace

bool StoreReplyDatagram(PollHistory& history, std::uint32_t sender, std::string_view payload) {
    if (payload.empty() || payload == kPollPayload) return false;
    SenderTallies& tallies = history.ListBox1Senders;
    SenderTallies::Tally* const share = tallies.of(sender);
    if (!share) return false;
    // What a flood sends most: more from a sender heard already, with no room left.
    const bool heard = share->lines > 0;
    if (heard && !HasRoom(*share, tallies.pool())) return false;

    DottedQuadText address;
    const std::string_view from = DottedQuad(sender, address);
    std::string_view record;
    bool first = false;
    if (!heard) {
        // Looks no further than a first line may reach, so a long datagram is cheap to refuse.
        const std::size_t room = kMaxFirstLineBytes - from.size() - 1;
        record = UpToFirstNul(payload.substr(0, room + 1));
        first = record.size() <= room;
    }
    // A first line longer than an answer needs draws on the pool like any further line.
    if (!first) {
        if (!HasRoom(*share, tallies.pool())) return false;
        record = UpToFirstNul(payload);
    }

    const SharedText line(from, ',', record);
    history.ListBox1.add(line);
    const auto bytes = static_cast<std::uint32_t>(line.size());
    ++share->lines;
    share->textBytes += bytes;
    if (!first) {
        ++tallies.pool().lines;
        tallies.pool().textBytes += bytes;
    }
    return true;
}

}  // namespace korvat
