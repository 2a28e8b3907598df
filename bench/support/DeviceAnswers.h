#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/PollHistory.h"

namespace korvat::bench {

// The answer of one simulated device as it arrives: the sender's address (IPv4, host byte
// order) and the record.
struct Answer {
    std::uint32_t sender;
    std::string record;
};

// Device `device` (from 0) reporting firmware `version`: a record that makes a reply line of
// about 80 bytes, like those of real devices. Senders spread over 10.0.0.0/8.
Answer DeviceAnswer(int device, int version = 0);

// What the receive handler does with each of `answers`, in order.
void StoreAnswers(PollHistory& history, const std::vector<Answer>& answers);

// Devices on a busy network, poll by poll: most answer every poll, some miss polls now and
// then, a few change their answer every other poll (so both answers stand in the history).
class DeviceNetwork {
public:
    explicit DeviceNetwork(int devices, std::uint32_t seed = 15192);

    // Every answer to poll `poll` (counted from 0), in the order they arrive: shuffled.
    std::vector<Answer> answersTo(int poll) const;

    // Devices so that five polls' answers merge into about `lines` distinct lines.
    static int DevicesForLines(int lines);

private:
    int devices_;
    std::uint32_t seed_;
};

}  // namespace korvat::bench
