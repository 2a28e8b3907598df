#pragma once

#include <netinet/in.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvat::device {

using Clock = std::chrono::steady_clock;

struct ScheduledReply {
    int source;
    sockaddr_in destination;
    std::string payload;
};

// Replies waiting for their time: one queue for all devices instead of a timer or thread each.
// Replies due at the same moment go out in the order they were added.
class ReplySchedule {
public:
    void add(Clock::time_point due, ScheduledReply reply);
    std::optional<Clock::time_point> nextDue() const;
    std::vector<ScheduledReply> takeDue(Clock::time_point now);
    bool empty() const { return pending_.empty(); }

private:
    std::multimap<Clock::time_point, ScheduledReply> pending_;
};

}  // namespace korvat::device
