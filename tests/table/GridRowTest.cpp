#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/NamedCase.h"
#include "table/GridRow.h"

namespace korvat {
namespace {

using testing::PrintTo;
using namespace std::string_literals;

// A cell written "#text" is that text's piece of the line itself; any other cell is text of
// its own, which the row has to copy.
GridRow RowOf(const std::string& lineText, const std::vector<std::string>& cells) {
    const SharedText line(lineText);
    std::vector<std::string_view> views;
    for (const std::string& cell : cells) {
        if (cell.starts_with('#')) {
            const std::size_t at = line.view().find(cell.substr(1));
            views.push_back(line.view().substr(at, cell.size() - 1));
        } else {
            views.push_back(cell);
        }
    }
    return GridRow(line, views);
}

std::string Render(const GridRow& row, int columns) {
    std::string text;
    for (int column = 0; column < columns; ++column)
        text += (column ? "|" : "") + std::string(row.cell(column));
    return text;
}

struct RowCase {
    const char* name;
    std::string line;
    std::vector<std::string> cells;
    const char* expected;  // seven columns, one more than given in most rows
};

class GridRowCells : public ::testing::TestWithParam<RowCase> {};

// The row is read after the line and the cell texts it was made from are gone, so a row that
// kept a view of something it does not hold shows up here (and under the address sanitizer).
TEST_P(GridRowCells, ReadBackAsWrittenAfterTheirSourcesAreGone) {
    GridRow row = RowOf(GetParam().line, GetParam().cells);
    EXPECT_EQ(Render(row, 7), GetParam().expected);
    const GridRow copy = row;
    row.clear();
    EXPECT_EQ(Render(copy, 7), GetParam().expected);
    EXPECT_EQ(Render(row, 7), "||||||");
}

const std::string kLine = "10.0.0.7,MS1,dev seven,10.9.9.7,1.2,02:00:00:00:00:07";

INSTANTIATE_TEST_SUITE_P(
    Cases, GridRowCells,
    ::testing::Values(
        RowCase{"PiecesOfTheLineAndATimeout",
                kLine,
                {"#10.0.0.7", "#10.9.9.7", "#dev seven", "#02:00:00:00:00:07", "#1.2", "-4"},
                "10.0.0.7|10.9.9.7|dev seven|02:00:00:00:00:07|1.2|-4|"},
        RowCase{"ShortCopiesSideBySide",
                kLine,
                {"#MS1", "0", "", "-12", "abcd", "#,"},
                "MS1|0||-12|abcd|,|"},
        RowCase{"CopiesTooLongToKeepInTheRow",
                kLine,
                {"#10.0.0.7", "a text of its own", "#1.2", "-1"},
                "10.0.0.7|a text of its own|1.2|-1|||"},
        RowCase{"MoreCellsThanPieces",
                kLine,
                {"#10", "#0", "#7", "#MS1", "#dev", "#seven", "#1.2"},
                "10|0|7|MS1|dev|seven|1.2"},
        RowCase{"CellsEndAtTheirFirstNul", kLine, {"ab\0cd"s, "#dev", "\0x"s}, "ab|dev|||||"},
        RowCase{"WithoutALine",
                "",
                {"Remote/VPN IP", "Local IP", "Device name", "MAC address", "Version", "Timeout"},
                "Remote/VPN IP|Local IP|Device name|MAC address|Version|Timeout|"},
        RowCase{"NoCells", kLine, {}, "||||||"}),
    testing::kCaseName);

TEST(GridRow, SettingACellKeepsTheOthersWhateverFormTheRowTakes) {
    GridRow row = RowOf(kLine, {"#10.0.0.7", "#10.9.9.7", "#dev seven", "", "#1.2", "0"});
    row.setCell(3, "-1");
    EXPECT_EQ(Render(row, 7), "10.0.0.7|10.9.9.7|dev seven|-1|1.2|0|");
    row.setCell(1, "a cell far too long to keep in the row");
    EXPECT_EQ(Render(row, 7),
              "10.0.0.7|a cell far too long to keep in the row|dev seven|-1|1.2|0|");
    row.setCell(1, "x\0y"s);
    row.setCell(7, "eighth");
    EXPECT_EQ(Render(row, 8), "10.0.0.7|x|dev seven|-1|1.2|0||eighth");
    EXPECT_FALSE(row.empty());
    row.clear();
    EXPECT_TRUE(row.empty());
}

}  // namespace
}  // namespace korvat
