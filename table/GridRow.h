#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "base/SharedText.h"

namespace korvat {

// The cells of one table row. A device row's cells are pieces of its reply line, so the row
// refers to the line the poll history holds and notes where each cell lies in it: tens of
// thousands of rows hold no second copy of their text. A few bytes of cells that are not pieces
// of the line (the timeout) are kept in the row itself; a row whose cells fit none of this (a
// header, a field Split had to unquote) keeps a packed copy of them. Cell texts end at their
// first NUL, as every text of the program does.
class GridRow {
public:
    GridRow() = default;
    // Copies the cells.
    GridRow(std::initializer_list<std::string_view> cells);
    // Cells that lie within `line` refer to it; any other cell is copied.
    GridRow(const SharedText& line, std::span<const std::string_view> cells);

    std::string_view cell(int column) const noexcept;
    void setCell(int column, std::string_view text);
    void clear() noexcept { *this = GridRow(); }
    // Whether every cell is empty.
    bool empty() const noexcept;

private:
    static constexpr int kSpans = 6;
    static constexpr std::size_t kShortBytes = 8;
    struct Span {
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
    };

    void assign(const SharedText& line, std::span<const std::string_view> cells);

    SharedText line_;    // the text the spans refer to
    SharedText packed_;  // in the packed form: every cell, NUL between cells
    std::array<char, kShortBytes> short_{};
    std::array<Span, kSpans> spans_{};
    int count_ = 0;
    std::uint8_t inShort_ = 0;  // a bit per cell: its span is in short_, not in line_
    bool isPacked_ = false;
};

}  // namespace korvat
