#include "tools/scan/Scanner.h"

#include "base/Failure.h"
#include "discovery/HostAddress.h"

namespace korvat::scan {

Scanner::Scanner(std::string hostAddress, std::uint16_t bindPort, std::uint16_t pollPort)
    : host_(std::move(hostAddress)),
      broadcast_(DeriveBroadcastAddress(host_).value_or(std::string())),
      finder_({.bindPort = bindPort, .pollPort = pollPort, .firstPollDelayMs = 0}) {
    finder_.pollTimer.setHandler([this] { pollTick(); });
    finder_.refreshTimer.setHandler([this] { refreshTick(); });
    finder_.endpoint.setReadHandler([this](const Datagram& datagram) {
        finder_.receive(datagram);
        publishCounts();
    });
}

void Scanner::start() {
    finder_.endpoint.open();
    finder_.pollTimer.setEnabled(true);
}

void Scanner::stop() noexcept {
    finder_.pollTimer.setEnabled(false);
    finder_.refreshTimer.setEnabled(false);
    finder_.endpoint.close();
}

void Scanner::publishCounts() noexcept {
    polls_.store(finder_.polls(), std::memory_order_relaxed);
    failedSends_.store(finder_.failedSends(), std::memory_order_relaxed);
    droppedAnswers_.store(finder_.droppedAnswers(), std::memory_order_relaxed);
}

void Scanner::pollTick() {
    try {
        finder_.pollTick(broadcast_);
        publishCounts();
    } catch (const Failure& failure) {
        publishCounts();
        // As in korvat, a poll whose send failed has no refresh; the next poll comes as usual.
        if (onSendFailure_) onSendFailure_(finder_.polls(), failure.what());
    }
}

void Scanner::refreshTick() {
    ScanReport report;
    report.devices = finder_.refreshTick();
    publishCounts();
    report.poll = finder_.polls();
    report.failedSends = finder_.failedSends();
    report.droppedAnswers = finder_.droppedAnswers();
    report.time = std::chrono::system_clock::now();
    report.host = host_;
    report.broadcast = broadcast_;
    for (const RefreshHandler& handler : onRefresh_)
        handler(report);
}

}  // namespace korvat::scan
