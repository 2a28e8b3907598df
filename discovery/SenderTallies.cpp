#include "discovery/SenderTallies.h"

#include <algorithm>
#include <random>

namespace korvat {

namespace {
// Room for 128 senders before the first growth: more than most networks ever answer from.
constexpr int kInitialBits = 8;
}  // namespace

SenderTallies::SenderTallies()
    : slots_(std::size_t{1} << kInitialBits),
      shift_(32 - kInitialBits),
      multiplier_(std::random_device{}() | 1u) {}

std::size_t SenderTallies::slotOf(std::uint32_t sender) const noexcept {
    // Multiplicative hashing: the high bits of the product depend on every bit of the address.
    return static_cast<std::uint32_t>(sender * multiplier_) >> shift_;
}

SenderTallies::Tally* SenderTallies::of(std::uint32_t sender) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slotOf(sender);; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.used && slot.sender == sender) return &slot.tally;
        if (slot.used) continue;
        if (used_ == kMaxSenders) return nullptr;
        if (2 * (used_ + 1) > static_cast<int>(slots_.size())) {
            grow();
            return of(sender);
        }
        slot.used = true;
        slot.sender = sender;
        ++used_;
        return &slot.tally;
    }
}

void SenderTallies::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    --shift_;
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.used) continue;
        std::size_t at = slotOf(slot.sender);
        while (slots_[at].used)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

void SenderTallies::clear() noexcept {
    poolSenders_ = 0;
    if (used_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
}

}  // namespace korvat
