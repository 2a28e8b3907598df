#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvat::web {

// How many password checks that were not right each client address may cost us: `perMinute`
// of them at once, then one more every minute / perMinute. A check takes its share before it
// runs (so checks still waiting count too) and gives it back when the password was right, so
// a client that knows its password is never held back. Past the share the request is refused
// without a check, and told when to come back.
//
// Bounded: at most `addresses` are remembered. An address whose share has all come back is
// as good as unknown and is forgotten first; past that, the one whose share comes back soonest.
// Safe from several threads.
class FailedCheckLimiter {
public:
    using Clock = std::chrono::steady_clock;

    FailedCheckLimiter(unsigned perMinute, std::size_t addresses);

    // Takes one check of `address`'s share; none left: the seconds until one comes back.
    std::optional<std::chrono::seconds> take(std::string_view address, Clock::time_point now);
    // The check was right: its share comes back.
    void giveBack(std::string_view address, Clock::time_point now);
    // Forgets the addresses whose share has all come back, and the memory they held.
    void forgetRested(Clock::time_point now);
    std::size_t size() const;

private:
    void forget(Clock::time_point now);  // forgetRested, the lock held
    void makeRoom(Clock::time_point now);

    const Clock::duration interval_;  // one check's share comes back after this
    const Clock::duration burst_;     // the whole share, as time: perMinute intervals
    const std::size_t addresses_;
    mutable std::mutex mutex_;
    // Per address, when its whole share will have come back; at or before now, it has.
    std::unordered_map<std::string, Clock::time_point> rested_;
    Clock::time_point lastForgotten_{};
};

}  // namespace korvat::web
