#pragma once

#include <string_view>
#include <vector>

#include "base/SharedText.h"

namespace korvat {

// Reply lines in ascending order under CompareIgnoringCase, duplicates kept.
//
// Adding is the hot path (every answer datagram adds one line), so add only appends; the
// lines are put in order in one sort-and-merge the next time the list is read. Readers see
// the list sorted at all times. Among lines that compare equal, later additions stand after
// earlier ones.
class SortedLineList {
public:
    // Stores the text up to its first NUL. Fails with "Unable to insert a line" when memory
    // runs out, leaving the list unchanged.
    void add(std::string_view line);
    void add(const SharedText& line);

    void clear() noexcept;
    int count() const noexcept { return static_cast<int>(sorted_.size() + pending_.size()); }
    // The bytes of text the list holds, for capping what one poll may store.
    std::size_t textBytes() const noexcept { return textBytes_; }

    // Fails with "List index out of bounds (%d)" outside 0 .. count-1.
    const SharedText& lineAt(int index) const;

    // The lowest index whose line compares equal to the whole text (up to its first NUL), or
    // -1. A binary search.
    int find(std::string_view text) const;

    // All lines in order, for the linear merges of the refresh.
    const std::vector<SharedText>& lines() const;

    // Takes lines that are already in order, as the merge produces them.
    void assignSorted(std::vector<SharedText> lines) noexcept;

    // Lets the line at `index` share its buffer with `same` when both hold the same bytes, so
    // that an answer heard in several polls is held once; the list reads exactly as before.
    // Returns whether they share a buffer now.
    bool shareBuffer(int index, const SharedText& same);

private:
    void settle() const;

    mutable std::vector<SharedText> sorted_;
    mutable std::vector<SharedText> pending_;
    std::size_t textBytes_ = 0;
};

}  // namespace korvat
