#include "simulator/ReplySchedule.h"

namespace korvat::device {

void ReplySchedule::add(Clock::time_point due, ScheduledReply reply) {
    pending_.emplace(due, std::move(reply));
}

std::optional<Clock::time_point> ReplySchedule::nextDue() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.begin()->first;
}

std::vector<ScheduledReply> ReplySchedule::takeDue(Clock::time_point now) {
    std::vector<ScheduledReply> due;
    auto end = pending_.upper_bound(now);
    for (auto it = pending_.begin(); it != end; ++it)
        due.push_back(std::move(it->second));
    pending_.erase(pending_.begin(), end);
    return due;
}

}  // namespace korvat::device
