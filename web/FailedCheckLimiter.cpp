/*
 * Limits password checks by keeping one time point per address instead of a counter. take pushes
 * that time an interval later and giveBack pulls it back; once it is at or before now, the entry
 * can be dropped without changing any answer. The public methods lock the one mutex, and forget
 * and makeRoom rely on their caller holding it.
 */
#include "web/FailedCheckLimiter.h"

#include <algorithm>

namespace korvat::web {

namespace {

// How often rested addresses are forgotten while checks go on.
constexpr auto kForgetPeriod = std::chrono::minutes(1);

}  // namespace

// A perMinute of 0 counts as 1, which also avoids dividing by zero. burst_ is computed from
// interval_, which must stay declared before it.
FailedCheckLimiter::FailedCheckLimiter(unsigned perMinute, std::size_t addresses)
    : interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::minutes(1)) /
                std::max(perMinute, 1u)),
      burst_(interval_ * std::max(perMinute, 1u)),
      addresses_(std::max<std::size_t>(addresses, 1)) {}

std::optional<std::chrono::seconds> FailedCheckLimiter::take(std::string_view address,
                                                             Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (now - lastForgotten_ >= kForgetPeriod) forget(now);
    auto found = rested_.find(std::string(address));
    const Clock::time_point start = found == rested_.end() ? now : std::max(found->second, now);
    // Taking one more would push the share's return past a whole share from now.
    if (start + interval_ - now > burst_) {
        // With 4 per minute the interval is 15 s and the burst 60 s: four takes at once reach 60 s
        // ahead and pass, a fifth would reach 75 s and must wait 15 s.
        const auto wait = start + interval_ - now - burst_;
        return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait));
    }
    if (found == rested_.end()) {
        if (rested_.size() >= addresses_) makeRoom(now);
        found = rested_.emplace(std::string(address), now).first;
    }
    found->second = start + interval_;
    return std::nullopt;
}

void FailedCheckLimiter::giveBack(std::string_view address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto found = rested_.find(std::string(address));
    // The entry may have been dropped while the check ran; the address then has its whole share
    // already.
    if (found == rested_.end()) return;
    found->second -= interval_;
    if (found->second <= now) rested_.erase(found);
}

void FailedCheckLimiter::forget(Clock::time_point now) {
    lastForgotten_ = now;
    std::erase_if(rested_, [now](const auto& entry) { return entry.second <= now; });
    // A table that once held thousands gives its memory back.
    if (rested_.size() < rested_.bucket_count() / 8) rested_.rehash(0);
}

void FailedCheckLimiter::makeRoom(Clock::time_point now) {
    forget(now);
    if (rested_.size() < addresses_) return;
    // Evicting an entry hands its address a fresh share, so the one owing least is chosen.
    const auto soonest =
        std::min_element(rested_.begin(), rested_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    rested_.erase(soonest);
}

void FailedCheckLimiter::forgetRested(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    forget(now);
}

std::size_t FailedCheckLimiter::size() const {
    const std::lock_guard lock(mutex_);
    return rested_.size();
}

}  // namespace korvat::web
