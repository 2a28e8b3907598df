#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "table/DeviceRow.h"

namespace korvat::scan {

// One network a poll goes to: an interface named on the command line, or the one that holds
// the host address.
struct InterfacePoll {
    std::string name;       // empty: no interface holds the host address
    std::string host;       // the address polled from; empty when there is none
    std::string broadcast;  // where "PING" goes; empty when there is none
    std::string failure;    // why the latest poll was not sent there; empty when it was
    std::optional<std::chrono::system_clock::time_point> lastSent;  // its latest poll sent

    bool polled() const { return failure.empty(); }

    static InterfacePoll Sent(std::string name, std::string host, std::string broadcast) {
        InterfacePoll network;
        network.name = std::move(name);
        network.host = std::move(host);
        network.broadcast = std::move(broadcast);
        return network;
    }
    static InterfacePoll NotSent(std::string name, std::string failure) {
        InterfacePoll network;
        network.name = std::move(name);
        network.failure = std::move(failure);
        return network;
    }
};

// What one refresh found, for the writers to print.
struct ScanReport {
    int poll = 0;         // the poll this refresh follows, counted from 1
    int failedSends = 0;  // since the start
    std::uint64_t droppedAnswers =
        0;  // since the start: past a sender's share or the poll's limits
    std::chrono::system_clock::time_point time;
    std::string host;                       // the first interface's
    std::string broadcast;                  // the first interface's
    std::vector<InterfacePoll> interfaces;  // as the latest poll found them, in the order given
    std::vector<DeviceRow> devices;         // the refresh's rows, in the table's order
};

// What the finder has counted since the start, as it is now: between refreshes too.
struct CycleCounts {
    int polls = 0;
    int failedSends = 0;
    std::uint64_t droppedAnswers = 0;
    std::uint64_t serverRestarts = 0;  // of the metrics server's process
};

}  // namespace korvat::scan
