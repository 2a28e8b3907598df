#include "discovery/SortedLineList.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "base/Failure.h"
#include "base/LineComparison.h"

namespace korvat {

namespace {
bool LineLess(const SharedText& a, const SharedText& b) noexcept {
    return CompareIgnoringCase(a.view(), b.view()) < 0;
}

[[noreturn]] void ThrowUnableToInsert() {
    throw ListError("Unable to insert a line");
}

// The first 16 bytes of a line, letters folded, as two numbers that order as the bytes do; a
// line that ends sooner is padded with zero bytes, which sort first, as the end of a line
// does. Lines differ within their first 16 bytes nearly always (the sender's address stands
// there), so most comparisons of the sort never touch the lines themselves.
struct SortKey {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::uint32_t index = 0;
};

SortKey KeyOf(std::string_view line, std::uint32_t index) noexcept {
    SortKey key;
    key.index = index;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint64_t byte =
            i < line.size() ? FoldedByte(static_cast<unsigned char>(line[i])) : 0;
        std::uint64_t& half = i < 8 ? key.head : key.tail;
        half = half << 8 | byte;
    }
    return key;
}

// Sorts the lines stably: equal lines keep the order in which they were added. Takes them
// only once nothing is left to allocate.
std::vector<SharedText> SortedStably(std::vector<SharedText>& lines) {
    std::vector<SortKey> keys;
    keys.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        keys.push_back(KeyOf(lines[i].view(), static_cast<std::uint32_t>(i)));
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.tail != b.tail) return a.tail < b.tail;
        const int order = CompareIgnoringCase(lines[a.index].view(), lines[b.index].view());
        return order != 0 ? order < 0 : a.index < b.index;
    });
    std::vector<SharedText> sorted;
    sorted.reserve(lines.size());
    for (const SortKey& key : keys)
        sorted.push_back(std::move(lines[key.index]));
    return sorted;
}
}  // namespace

void SortedLineList::add(std::string_view line) {
    const std::string_view stored = UpToFirstNul(line);
    try {
        pending_.emplace_back(stored);
        textBytes_ += stored.size();
    } catch (const std::bad_alloc&) {
        ThrowUnableToInsert();
    }
}

void SortedLineList::add(const SharedText& line) {
    if (line.view().find('\0') != std::string_view::npos) {
        add(line.view());
        return;
    }
    try {
        pending_.push_back(line);
        textBytes_ += line.size();
    } catch (const std::bad_alloc&) {
        ThrowUnableToInsert();
    }
}

void SortedLineList::clear() noexcept {
    sorted_.clear();
    pending_.clear();
    textBytes_ = 0;
}

void SortedLineList::settle() const {
    if (pending_.empty()) return;
    // Whatever is allocated comes first, so that running out of memory loses no line.
    std::vector<SharedText> merged;
    if (!sorted_.empty()) merged.reserve(sorted_.size() + pending_.size());
    std::vector<SharedText> added = SortedStably(pending_);
    // The vector grew by doubling while answers came in; what stays is sized to fit.
    pending_ = std::vector<SharedText>();
    if (sorted_.empty()) {
        sorted_ = std::move(added);
        return;
    }
    // Lines added earlier stand before equal lines added later.
    std::merge(std::make_move_iterator(sorted_.begin()), std::make_move_iterator(sorted_.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::back_inserter(merged), LineLess);
    sorted_ = std::move(merged);
}

const SharedText& SortedLineList::lineAt(int index) const {
    CheckListIndex(index, count());
    settle();
    return sorted_[static_cast<std::size_t>(index)];
}

int SortedLineList::find(std::string_view text) const {
    settle();
    const std::string_view wanted = UpToFirstNul(text);
    const auto first = std::partition_point(
        sorted_.begin(), sorted_.end(),
        [&](const SharedText& line) { return CompareIgnoringCase(line.view(), wanted) < 0; });
    if (first == sorted_.end() || CompareIgnoringCase(first->view(), wanted) != 0) return -1;
    return static_cast<int>(first - sorted_.begin());
}

const std::vector<SharedText>& SortedLineList::lines() const {
    settle();
    return sorted_;
}

bool SortedLineList::shareBuffer(int index, const SharedText& same) {
    settle();
    SharedText& line = sorted_.at(static_cast<std::size_t>(index));
    if (line.sharesBufferWith(same)) return true;
    if (line.view() != same.view()) return false;
    line = same;
    return true;
}

void SortedLineList::assignSorted(std::vector<SharedText> lines) noexcept {
    sorted_ = std::move(lines);
    pending_.clear();
    textBytes_ = 0;
    for (const SharedText& line : sorted_)
        textBytes_ += line.size();
}

}  // namespace korvat
