#include "discovery/SortedLineList.h"

#include <algorithm>
#include <new>
#include <string>

#include "app/Failure.h"
#include "discovery/LineComparison.h"

namespace korvat {

namespace {
bool LineLess(const SharedText& a, const SharedText& b) noexcept {
    return CompareIgnoringCase(a.view(), b.view()) < 0;
}

[[noreturn]] void ThrowUnableToInsert() {
    throw ListError("Unable to insert a line");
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
    // Stable, so that equal lines keep the order in which they were added.
    std::stable_sort(pending_.begin(), pending_.end(), LineLess);
    const auto middle = static_cast<std::ptrdiff_t>(sorted_.size());
    sorted_.insert(sorted_.end(), std::make_move_iterator(pending_.begin()),
                   std::make_move_iterator(pending_.end()));
    pending_.clear();
    std::inplace_merge(sorted_.begin(), sorted_.begin() + middle, sorted_.end(), LineLess);
}

const SharedText& SortedLineList::lineAt(int index) const {
    if (index < 0 || index >= count()) {
        throw ListError("List index out of bounds (" + std::to_string(index) + ")");
    }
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

void SortedLineList::assignSorted(std::vector<SharedText> lines) noexcept {
    sorted_ = std::move(lines);
    pending_.clear();
    textBytes_ = 0;
    for (const SharedText& line : sorted_)
        textBytes_ += line.size();
}

}  // namespace korvat
