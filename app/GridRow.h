#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvat {

// The cells of one table row, packed into one string with a NUL between cells: tens of
// thousands of rows stay one small allocation each. Cell texts end at their first NUL, as
// every text of the program does, so the separator can never be part of a cell.
class GridRow {
public:
    GridRow() = default;
    GridRow(std::initializer_list<std::string_view> cells);

    std::string_view cell(int column) const noexcept;
    void setCell(int column, std::string_view text);
    void clear() noexcept { packed_.clear(); }
    bool empty() const noexcept { return packed_.empty(); }

private:
    std::string packed_;  // empty, or the cells so far with NUL between them
};

}  // namespace korvat
