#pragma once

#include <cstdint>
#include <vector>

namespace korvat {

// What each sender has stored in the current poll, found by its IPv4 address in constant time,
// so that a datagram past its sender's share is dropped for the cost of one lookup.
//
// Anyone can send from as many addresses as they like, so the table counts at most kMaxSenders
// of them; a sender past that has no tally, and nothing of its is stored until the next poll.
//
// An open-addressing table with linear probing, at most half full. The hash multiplier is
// drawn at random for each table: senders are whoever sends to the port, and a fixed one would
// let them pick addresses that all land on one slot.
class SenderTallies {
public:
    // Eight bytes, so that a slot of the table takes sixteen: a share is a few thousand lines.
    struct Tally {
        std::uint32_t textBytes = 0;
        std::uint16_t lines = 0;
        bool drawsOnPool = false;  // has stored more than a short first line
    };

    // As many as a whole /16 holds: far more than ever answer one poll.
    static constexpr int kMaxSenders = 1 << 16;

    SenderTallies();

    // The sender's tally, a new sender's at zero; nullptr for a new sender when kMaxSenders are
    // counted already. Valid until the next call.
    Tally* of(std::uint32_t sender);

    // How many senders draw on the poll's pool, which is shared out among them.
    int poolSenders() const noexcept { return poolSenders_; }
    void joinPool(Tally& tally) noexcept {
        if (tally.drawsOnPool) return;
        tally.drawsOnPool = true;
        ++poolSenders_;
    }

    // Every sender back to zero; the table keeps its room for the next poll.
    void clear() noexcept;

    int senders() const noexcept { return used_; }

private:
    struct Slot {
        std::uint32_t sender = 0;
        bool used = false;
        Tally tally;
    };

    std::size_t slotOf(std::uint32_t sender) const noexcept;
    void grow();

    std::vector<Slot> slots_;
    int shift_;
    std::uint32_t multiplier_;
    int used_ = 0;
    int poolSenders_ = 0;
};

}  // namespace korvat
