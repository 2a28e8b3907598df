#include "table/GridRow.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/LineComparison.h"

namespace korvat {

namespace {
// Where `part` starts in `whole`, when it lies within it.
std::optional<std::size_t> OffsetWithin(std::string_view whole, std::string_view part) noexcept {
    const auto begin = reinterpret_cast<std::uintptr_t>(whole.data());
    const auto at = reinterpret_cast<std::uintptr_t>(part.data());
    if (whole.empty() || at < begin || at + part.size() > begin + whole.size()) return {};
    return at - begin;
}
}  // namespace

GridRow::GridRow(std::initializer_list<std::string_view> cells) {
    assign(SharedText(), std::span(cells.begin(), cells.size()));
}

GridRow::GridRow(const SharedText& line, std::span<const std::string_view> cells) {
    assign(line, cells);
}

void GridRow::assign(const SharedText& line, std::span<const std::string_view> cells) {
    GridRow row;
    row.count_ = static_cast<int>(cells.size());
    bool fits = cells.size() <= kSpans;
    bool refersToLine = false;
    std::size_t shortUsed = 0;
    constexpr std::size_t kLargest = std::numeric_limits<std::uint16_t>::max();
    for (std::size_t i = 0; fits && i < cells.size(); ++i) {
        const std::string_view cell = UpToFirstNul(cells[i]);
        const std::optional<std::size_t> offset = OffsetWithin(line.view(), cell);
        if (!cell.empty() && offset && *offset + cell.size() <= kLargest) {
            row.spans_[i] = {static_cast<std::uint16_t>(*offset),
                             static_cast<std::uint16_t>(cell.size())};
            refersToLine = true;
        } else if (shortUsed + cell.size() <= kShortBytes) {
            if (!cell.empty()) std::memcpy(row.short_.data() + shortUsed, cell.data(), cell.size());
            row.spans_[i] = {static_cast<std::uint16_t>(shortUsed),
                             static_cast<std::uint16_t>(cell.size())};
            row.inShort_ = static_cast<std::uint8_t>(row.inShort_ | 1u << i);
            shortUsed += cell.size();
        } else {
            fits = false;
        }
    }
    if (fits) {
        if (refersToLine) row.line_ = line;
    } else {
        row = GridRow();
        row.count_ = static_cast<int>(cells.size());
        row.isPacked_ = true;
        std::string packed;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) packed.push_back('\0');
            packed.append(UpToFirstNul(cells[i]));
        }
        row.packed_ = SharedText(packed);
    }
    *this = std::move(row);
}

std::string_view GridRow::cell(int column) const noexcept {
    if (column < 0 || column >= count_) return {};
    if (isPacked_) {
        std::string_view rest = packed_.view();
        for (int skipped = 0; skipped < column; ++skipped)
            rest.remove_prefix(rest.find('\0') + 1);
        return rest.substr(0, rest.find('\0'));
    }
    const Span span = spans_[static_cast<std::size_t>(column)];
    const char* base = (inShort_ >> column & 1u) ? short_.data() : line_.view().data();
    return std::string_view(base + span.offset, span.length);
}

void GridRow::setCell(int column, std::string_view text) {
    if (column < 0) return;
    // The cells read from a copy, since assigning rewrites this row's own bytes.
    const GridRow before = *this;
    std::vector<std::string_view> cells;
    for (int i = 0; i < before.count_; ++i)
        cells.push_back(before.cell(i));
    if (static_cast<int>(cells.size()) <= column)
        cells.resize(static_cast<std::size_t>(column) + 1);
    cells[static_cast<std::size_t>(column)] = text;
    assign(before.line_, cells);
}

bool GridRow::empty() const noexcept {
    for (int column = 0; column < count_; ++column) {
        if (!cell(column).empty()) return false;
    }
    return true;
}

}  // namespace korvat
