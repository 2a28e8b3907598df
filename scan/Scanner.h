#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scan/CycleCountCells.h"
#include "scan/ScanReport.h"
#include "table/DeviceFinder.h"

namespace korvat::scan {

// korvat's poll cycle without a window: the same device finder, with the first poll at once,
// polling every network it is given from the one socket. Unlike the window it refreshes after
// every poll, even one that could not be sent anywhere, so rows of a network it lost count
// down and go. What a refresh finds and a send that fails are handed to the callbacks;
// everything runs on the Qt event loop.
class Scanner : public QObject {
    Q_OBJECT

public:
    using RefreshHandler = std::function<void(const ScanReport&)>;
    using SendFailureHandler = std::function<void(int poll, const std::string& message)>;
    // The networks of the next poll, asked for before every poll.
    using Networks = std::function<std::vector<InterfacePoll>()>;

    // bindPort 0 takes any free port (tests); pollPort 0 polls the port bound.
    explicit Scanner(Networks networks, std::uint16_t bindPort = kDiscoveryPort,
                     std::uint16_t pollPort = kDiscoveryPort);
    // One network that never changes: the subnet of this host address.
    explicit Scanner(const std::string& hostAddress, std::uint16_t bindPort = kDiscoveryPort,
                     std::uint16_t pollPort = kDiscoveryPort);

    // Each handler is called at every refresh, in the order they were given.
    void onRefresh(RefreshHandler handler) { onRefresh_.push_back(std::move(handler)); }
    // Called when a network cannot be polled, once as long as it fails the same way: the log
    // of an agent whose network is gone for a month does not fill up.
    void onSendFailure(SendFailureHandler handler) { onSendFailure_ = std::move(handler); }

    // Binds the endpoint and sets the first poll going; throws BindError or SocketError.
    void start();
    // Stops both timers and closes the socket.
    void stop() noexcept;

    std::uint16_t localPort() const { return finder_.endpoint.localPort(); }
    int polls() const noexcept { return finder_.polls(); }
    // From now on the cycle keeps a copy of the finder's counts in `cells` after each of its
    // steps, where another thread or process (the metrics server's, through memory it shares)
    // reads them as they are, between refreshes too. `cells` must outlive the scanner.
    void keepCountsIn(CycleCountCells& cells) noexcept;

    // The two steps of the cycle, also for tests to drive by hand.
    void pollTick();
    void refreshTick();

private:
    void publishCounts() noexcept;

    Networks nextNetworks_;
    std::vector<InterfacePoll> networks_;             // as the latest poll found them; never empty
    std::map<std::string, std::string> lastFailure_;  // by interface, as last reported
    DeviceFinder finder_;
    std::vector<RefreshHandler> onRefresh_;
    SendFailureHandler onSendFailure_;
    CycleCountCells* counts_ = nullptr;
};

}  // namespace korvat::scan
