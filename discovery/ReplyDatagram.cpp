#include "discovery/ReplyDatagram.h"

#include "base/LineComparison.h"
#include "base/SharedText.h"
#include "discovery/DottedQuad.h"

namespace korvat {

bool StoreReplyDatagram(PollHistory& history, std::uint32_t sender, std::string_view payload) {
    if (payload.empty() || payload == kPollPayload) return false;
    SortedLineList& newest = history.ListBox1;
    if (newest.count() >= kMaxLinesPerPoll || newest.textBytes() >= kMaxTextBytesPerPoll) {
        return false;
    }
    SenderTallies::Tally& share = history.ListBox1Senders.of(sender);
    if (share.lines >= kMaxLinesPerSenderPerPoll ||
        share.textBytes >= kMaxTextBytesPerSenderPerPoll) {
        return false;
    }
    DottedQuadText address;
    const SharedText line(DottedQuad(sender, address), ',', UpToFirstNul(payload));
    newest.add(line);
    ++share.lines;
    share.textBytes += static_cast<std::uint32_t>(line.size());
    return true;
}

}  // namespace korvat
