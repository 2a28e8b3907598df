#include "app/GridRow.h"

#include <vector>

#include "discovery/LineComparison.h"

namespace korvat {

GridRow::GridRow(std::initializer_list<std::string_view> cells) {
    std::size_t size = cells.size();
    for (std::string_view cell : cells)
        size += cell.size();
    packed_.reserve(size);
    bool first = true;
    for (std::string_view cell : cells) {
        if (!first)
            packed_.push_back('\0');
        packed_.append(UpToFirstNul(cell));
        first = false;
    }
}

std::string_view GridRow::cell(int column) const noexcept {
    std::string_view rest = packed_;
    for (int skipped = 0; skipped < column; ++skipped) {
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos)
            return {};
        rest.remove_prefix(end + 1);
    }
    return rest.substr(0, rest.find('\0'));
}

void GridRow::setCell(int column, std::string_view text) {
    std::vector<std::string_view> cells;
    std::string_view rest = packed_;
    while (!packed_.empty()) {
        const std::size_t end = rest.find('\0');
        cells.push_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    if (static_cast<int>(cells.size()) <= column)
        cells.resize(static_cast<std::size_t>(column) + 1);
    cells[static_cast<std::size_t>(column)] = UpToFirstNul(text);
    std::string packed;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            packed.push_back('\0');
        packed.append(cells[i]);
    }
    packed_ = std::move(packed);
}

}  // namespace korvat
