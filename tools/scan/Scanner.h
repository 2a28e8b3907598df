#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "table/DeviceFinder.h"
#include "tools/scan/ScanReport.h"

namespace korvat::scan {

// korvat's poll cycle without a window: the same device finder, with the first poll at once.
// What a refresh finds and a send that fails are handed to the callbacks; everything runs on
// the Qt event loop.
class Scanner : public QObject {
    Q_OBJECT

public:
    using RefreshHandler = std::function<void(const ScanReport&)>;
    using SendFailureHandler = std::function<void(int poll, const std::string& message)>;

    // bindPort 0 takes any free port (tests); pollPort 0 polls the port bound.
    explicit Scanner(std::string hostAddress, std::uint16_t bindPort = kDiscoveryPort,
                     std::uint16_t pollPort = kDiscoveryPort);

    // Each handler is called at every refresh, in the order they were given.
    void onRefresh(RefreshHandler handler) { onRefresh_.push_back(std::move(handler)); }
    void onSendFailure(SendFailureHandler handler) { onSendFailure_ = std::move(handler); }

    // Binds the endpoint and sets the first poll going; throws BindError or SocketError.
    void start();
    // Stops both timers and closes the socket.
    void stop() noexcept;

    const std::string& hostAddress() const { return host_; }
    const std::string& broadcastAddress() const { return broadcast_; }
    std::uint16_t localPort() const { return finder_.endpoint.localPort(); }
    int polls() const noexcept { return finder_.polls(); }
    // The finder's counts as they are now, between refreshes too; safe to read from any
    // thread (the metrics server's), as the cycle keeps a copy of them in atomics.
    CycleCounts counts() const noexcept {
        return {polls_.load(std::memory_order_relaxed),
                failedSends_.load(std::memory_order_relaxed),
                droppedAnswers_.load(std::memory_order_relaxed)};
    }

    // The two steps of the cycle, also for tests to drive by hand.
    void pollTick();
    void refreshTick();

private:
    void publishCounts() noexcept;

    std::string host_;
    std::string broadcast_;  // empty when the host address has no "."
    DeviceFinder finder_;
    std::vector<RefreshHandler> onRefresh_;
    SendFailureHandler onSendFailure_;
    std::atomic<int> polls_{0};
    std::atomic<int> failedSends_{0};
    std::atomic<std::uint64_t> droppedAnswers_{0};
};

}  // namespace korvat::scan
