#include "table/DeviceFinder.h"

#include "discovery/PendingEvents.h"
#include "discovery/ReplyDatagram.h"
#include "table/TableRefresh.h"

namespace korvat {

DeviceFinder::DeviceFinder(Settings settings)
    : endpoint(settings.bindPort),
      pollTimer(settings.firstPollDelayMs, false),
      refreshTimer(kRefreshDelayMs, false),
      pollPort_(settings.pollPort) {}

bool DeviceFinder::receive(const Datagram& datagram) {
    if (StoreReplyDatagram(history, datagram.sender, datagram.payload)) return true;
    if (!datagram.payload.empty() && datagram.payload != kPollPayload) ++droppedAnswers_;
    return false;
}

void DeviceFinder::beginPoll() {
    pollTimer.setInterval(kPollPeriodMs);
    history.age();
    ++polls_;
}

void DeviceFinder::armRefresh() {
    ProcessPendingEvents();
    refreshTimer.setEnabled(true);
}

void DeviceFinder::pollTick(const std::string& destination,
                            const std::function<void()>& afterSend) {
    beginPoll();
    try {
        endpoint.send(destination, pollPort(), kPollPayload);
    } catch (...) {
        ++failedSends_;
        throw;
    }
    if (afterSend) afterSend();
    armRefresh();
}

void DeviceFinder::pollTickEach(std::vector<PollSend>& sends) {
    beginPoll();
    bool failed = false;
    for (PollSend& send : sends) {
        if (send.failure.empty()) {
            try {
                endpoint.send(send.destination, pollPort(), kPollPayload);
            } catch (const std::exception& error) {
                send.failure = error.what();
            }
        }
        failed = failed || !send.failure.empty();
    }
    if (failed) ++failedSends_;
    armRefresh();
}

std::vector<DeviceRow> DeviceFinder::refreshTick(const std::function<void()>& beforePending) {
    refreshTimer.setEnabled(false);
    if (beforePending) beforePending();
    ProcessPendingEvents();
    return RefreshDeviceRows(history);
}

std::uint16_t DeviceFinder::pollPort() const {
    return pollPort_ != 0 ? pollPort_ : endpoint.localPort();
}

}  // namespace korvat
