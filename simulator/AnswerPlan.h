#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/SimulatorOptions.h"

namespace korvat::device {

// Answers from the listening socket rather than from one of the source addresses.
inline constexpr int kListeningSocket = -1;

struct PlannedAnswer {
    int source;  // index into the source addresses, or kListeningSocket
    std::chrono::milliseconds delay;
    std::string payload;
};

// Everything sent in answer to the poll-th poll (from 1), in sending order for equal delays.
// sources are the resolved source addresses; pollAddress is the local address the poll came
// in on, which devices without a source address of their own report.
std::vector<PlannedAnswer> PlanAnswers(const SimulatorOptions& options,
                                       const std::vector<std::string>& sources, int poll,
                                       std::string_view pollAddress);

}  // namespace korvat::device
