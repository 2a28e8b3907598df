#include "scan/Scanner.h"

#include "discovery/HostAddress.h"

namespace korvat::scan {

namespace {

// The one network of a fixed host address; it is sent to whatever comes of the send.
Scanner::Networks FixedNetwork(const std::string& hostAddress) {
    InterfacePoll network;
    network.host = hostAddress;
    network.broadcast = DeriveBroadcastAddress(hostAddress).value_or(std::string());
    return [network] { return std::vector<InterfacePoll>{network}; };
}

}  // namespace

Scanner::Scanner(const std::string& hostAddress, std::uint16_t bindPort, std::uint16_t pollPort)
    : Scanner(FixedNetwork(hostAddress), bindPort, pollPort) {}

Scanner::Scanner(Networks networks, std::uint16_t bindPort, std::uint16_t pollPort)
    : nextNetworks_(std::move(networks)),
      networks_(1),  // the first poll, at once, asks for them
      finder_({.bindPort = bindPort, .pollPort = pollPort, .firstPollDelayMs = 0}) {
    finder_.pollTimer.setHandler([this] { pollTick(); });
    finder_.refreshTimer.setHandler([this] { refreshTick(); });
    // Of the counts only the dropped answers move as answers come in: nothing else is stored
    // on the receive path.
    finder_.endpoint.setReadHandler([this](const Datagram& datagram) {
        if (!finder_.receive(datagram) && counts_ != nullptr)
            counts_->droppedAnswers.store(finder_.droppedAnswers(), std::memory_order_relaxed);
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
    if (counts_ == nullptr) return;
    counts_->polls.store(finder_.polls(), std::memory_order_relaxed);
    counts_->failedSends.store(finder_.failedSends(), std::memory_order_relaxed);
    counts_->droppedAnswers.store(finder_.droppedAnswers(), std::memory_order_relaxed);
}

void Scanner::keepCountsIn(CycleCountCells& cells) noexcept {
    counts_ = &cells;
    // A cycle that never refreshes is as stale as one that stopped: counted from now.
    cells.markRefreshed(std::chrono::steady_clock::now());
    publishCounts();
}

void Scanner::pollTick() {
    std::vector<InterfacePoll> networks = nextNetworks_();
    if (networks.empty()) networks.emplace_back();
    std::vector<DeviceFinder::PollSend> sends;
    for (const InterfacePoll& network : networks)
        sends.push_back({network.broadcast, network.failure});
    finder_.pollTickEach(sends);
    publishCounts();
    const auto now = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < networks.size(); ++i) {
        InterfacePoll& network = networks[i];
        // Where it was sent before, the time it was last sent stays known.
        for (const InterfacePoll& before : networks_) {
            if (before.name == network.name) network.lastSent = before.lastSent;
        }
        const bool namedItself = !network.failure.empty();
        network.failure = sends[i].failure;
        if (network.polled()) network.lastSent = now;
        std::string& reported = lastFailure_[network.name];
        if (network.failure != reported && !network.polled() && onSendFailure_) {
            // A socket's error names no interface; among several, say which.
            const bool named = namedItself || networks.size() == 1;
            onSendFailure_(
                finder_.polls(),
                named ? network.failure : "interface '" + network.name + "': " + network.failure);
        }
        reported = network.failure;
    }
    networks_ = std::move(networks);
}

void Scanner::refreshTick() {
    ScanReport report;
    report.devices = finder_.refreshTick();
    publishCounts();
    if (counts_ != nullptr) counts_->markRefreshed(std::chrono::steady_clock::now());
    report.poll = finder_.polls();
    report.failedSends = finder_.failedSends();
    report.droppedAnswers = finder_.droppedAnswers();
    report.time = std::chrono::system_clock::now();
    report.host = networks_.front().host;
    report.broadcast = networks_.front().broadcast;
    report.interfaces = networks_;
    for (const RefreshHandler& handler : onRefresh_)
        handler(report);
}

}  // namespace korvat::scan
