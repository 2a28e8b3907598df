#include "discovery/ReplyDatagram.h"

#include "base/LineComparison.h"
#include "base/SharedText.h"

namespace korvat {

bool StoreReplyDatagram(SortedLineList& newest, std::string_view senderAddress,
                        std::string_view payload) {
    if (payload.empty() || payload == kPollPayload) return false;
    if (newest.count() >= kMaxLinesPerPoll || newest.textBytes() >= kMaxTextBytesPerPoll) {
        return false;
    }
    newest.add(SharedText(senderAddress, ',', UpToFirstNul(payload)));
    return true;
}

}  // namespace korvat
