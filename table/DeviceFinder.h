#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "discovery/DiscoveryProtocol.h"
#include "discovery/FormTimer.h"
#include "discovery/PollHistory.h"
#include "discovery/UdpEndpoint.h"
#include "table/DeviceRow.h"

namespace korvat {

// The poll cycle and the refresh, written once for every program that finds devices: korvat's
// window and korvat-scan. It owns the endpoint, the two timers and the poll history; the
// program wires the timers and the endpoint to its own handlers, which call the steps below
// and show what they produce. Everything runs on the Qt event loop.
class DeviceFinder {
public:
    struct Settings {
        std::uint16_t bindPort = kDiscoveryPort;  // 0 takes any free port (tests)
        std::uint16_t pollPort = kDiscoveryPort;  // 0 polls the port bound
        int firstPollDelayMs = kFirstPollDelayMs;
    };

    // Nothing is bound and the poll timer is off until the program says so.
    explicit DeviceFinder(Settings settings);

    PollHistory history;
    UdpEndpoint endpoint;
    FormTimer pollTimer;
    FormTimer refreshTimer;

    // The receive hand-over: where every received datagram enters the poll history. Returns
    // whether it was stored; an answer that was not (past its sender's share or the poll's
    // limits) is counted as dropped.
    bool receive(const Datagram& datagram);

    // The poll tick: the poll period from now on, the poll lists one step older, "PING" sent
    // to `destination`, then `afterSend`, then pending events run and the refresh is armed. A
    // send that fails throws after the ageing, and that poll has no refresh.
    void pollTick(const std::string& destination, const std::function<void()>& afterSend = {});

    // One destination of a poll sent to several, and what became of it.
    struct PollSend {
        std::string destination;
        std::string failure;  // why it was not sent; set beforehand, it is not even tried
    };

    // The poll tick of an agent that polls several networks from the one endpoint: as above,
    // but "PING" goes to every destination in turn, a send that fails is written into its
    // entry and keeps neither the others nor the refresh from coming. A poll with any entry
    // not sent counts once as failed.
    void pollTickEach(std::vector<PollSend>& sends);

    // The refresh: disarms itself, runs `beforePending`, lets pending answers in, merges the
    // poll history and returns the rows of the table.
    std::vector<DeviceRow> refreshTick(const std::function<void()>& beforePending = {});

    // Polls begun so far, those whose send failed included.
    int polls() const noexcept { return polls_; }
    int failedSends() const noexcept { return failedSends_; }
    // Answers not stored since the start: not the poll itself or an empty datagram, which
    // store nothing by design.
    std::uint64_t droppedAnswers() const noexcept { return droppedAnswers_; }
    std::uint16_t pollPort() const;

private:
    // The steps of both poll ticks: before the sends and after them.
    void beginPoll();
    void armRefresh();

    std::uint16_t pollPort_;
    int polls_ = 0;
    int failedSends_ = 0;
    std::uint64_t droppedAnswers_ = 0;
};

}  // namespace korvat
