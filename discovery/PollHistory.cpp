#include "discovery/PollHistory.h"

#include <utility>

namespace korvat {

void PollHistory::age() noexcept {
    // Moving the storage gives the same lists as copying line by line, without the copies.
    ListBox5 = std::move(ListBox4);
    ListBox4 = std::move(ListBox3);
    ListBox3 = std::move(ListBox2);
    ListBox2 = std::move(ListBox1);
    ListBox1.clear();
    ListBox1Senders.clear();
}

}  // namespace korvat
