#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QToolTip>
#include <ostream>
#include <vector>

#include "app/StringGridView.h"
#include "table/StringGridModel.h"

namespace korvat {
namespace {

constexpr const char* kUntouched = "clipboard untouched";

// A table laid out as the window lays it out: five columns of 120 and one of 55.
class Grid {
public:
    Grid() : cells_(6, 4), view_(&cells_) {
        view_.setDefaultColWidth(120);
        view_.setColWidth(5, 55);
        view_.resize(675, 416);
        view_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }

    StringGridModel& cells() { return cells_; }
    StringGridView& view() { return view_; }

    // What a person sees after resting the mouse on the cell: the tooltip's text, or "".
    QString hover(int column, int gridRow) {
        QToolTip::hideText();
        // A hidden tip lingers a moment before it goes.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        const QPoint centre = view_.visualRect(cells_.index(gridRow - 1, column)).center();
        QHelpEvent help(QEvent::ToolTip, centre, view_.viewport()->mapToGlobal(centre));
        QApplication::sendEvent(view_.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

private:
    StringGridModel cells_;
    StringGridView view_;
};

struct TooltipCase {
    const char* name;
    int column;
    const char* text;
    bool cutOff;
};

void PrintTo(const TooltipCase& c, std::ostream* os) {
    *os << c.name;
}

class GridTooltip : public ::testing::TestWithParam<TooltipCase> {};

TEST_P(GridTooltip, ShowsTheWholeTextOnlyWhenTheColumnCutsItOff) {
    const TooltipCase& c = GetParam();
    Grid grid;
    grid.cells().setCell(c.column, 2, c.text);

    EXPECT_EQ(grid.view().cellTextCutOff(grid.cells().index(1, c.column)), c.cutOff);
    EXPECT_EQ(grid.hover(c.column, 2).toStdString(), c.cutOff ? c.text : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cells, GridTooltip,
    ::testing::Values(
        TooltipCase{"AddressFits", 0, "10.77.0.2", false}, TooltipCase{"EmptyCell", 1, "", false},
        TooltipCase{"LongNameIsCut", 2, "a device name far too long for one column", true},
        TooltipCase{"SpacesCountToo", 3, "02:00:00:00:00:01                       .", true},
        TooltipCase{"TimeoutFitsTheNarrowColumn", 5, "-4", false},
        TooltipCase{"WideTimeoutIsCut", 5, "-4444444444444", true},
        TooltipCase{"TextTooWideForTimeoutFitsVersion", 4, "-4444444444444", false}),
    [](const auto& info) { return std::string(info.param.name); });

// What the cell shows within its column, as pixels.
QImage CellPixels(StringGridView& view, const QModelIndex& index, int width) {
    QRect cell = view.visualRect(index);
    cell.setWidth(width);
    return view.viewport()->grab(cell).toImage();
}

// Growing a text one character at a time across the edge of the column: the tooltip comes
// exactly when the view starts to elide the text, which a wider column shows whole.
TEST(GridTooltipEdge, ComesExactlyWhenTheCellStopsShowingTheWholeText) {
    Grid grid;
    const QModelIndex index = grid.cells().index(0, 5);
    int cut_seen = 0;
    for (int length = 1; length <= 16; ++length) {
        const std::string text(static_cast<std::size_t>(length), '8');
        SCOPED_TRACE(text);
        grid.cells().setCell(5, 1, text);
        grid.view().setColWidth(5, 55);
        const QImage narrow = CellPixels(grid.view(), index, 55);
        grid.view().setColWidth(5, 400);
        const QImage wide = CellPixels(grid.view(), index, 55);
        grid.view().setColWidth(5, 55);

        const bool elided = narrow != wide;
        cut_seen += elided;
        EXPECT_EQ(grid.view().cellTextCutOff(index), elided);
    }
    EXPECT_GT(cut_seen, 0) << "the texts never reached the column's edge";
    EXPECT_LT(cut_seen, 16) << "the texts never fitted the column";
}

TEST(GridTooltipAfterResize, FollowsTheColumnWidth) {
    Grid grid;
    const char* text = "a device name far too long for one column";
    grid.cells().setCell(2, 1, text);
    ASSERT_EQ(grid.hover(2, 1).toStdString(), text);

    grid.view().setColWidth(2, 600);
    EXPECT_EQ(grid.hover(2, 1).toStdString(), "");
}

// Ctrl+C and whatever else the platform binds to Copy (Ctrl+Insert, the Copy key on X11).
std::vector<QKeyCombination> CopyKeys() {
    std::vector<QKeyCombination> keys{QKeyCombination(Qt::ControlModifier, Qt::Key_C)};
    for (const QKeySequence& binding : QKeySequence::keyBindings(QKeySequence::Copy)) {
        if (binding.count() == 1) keys.push_back(binding[0]);
    }
    return keys;
}

// QTest::keyClick has no text for keys like Copy; the view reads only key and modifiers.
void PressKey(QWidget& widget, QKeyCombination key) {
    QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
    QApplication::sendEvent(&widget, &release);
}

TEST(GridCopy, EveryCopyKeyCopiesTheSelectedCellsText) {
    Grid grid;
    grid.cells().setCell(3, 2, "02:00:00:00:00:01");
    grid.cells().setCell(2, 3, "dev-003");
    grid.view().selectCell(3, 2);
    for (const QKeyCombination key : CopyKeys()) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QGuiApplication::clipboard()->setText(kUntouched);

        PressKey(grid.view(), key);

        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "02:00:00:00:00:01");
    }
}

TEST(GridCopy, WithoutASelectedCellLeavesTheClipboardAlone) {
    Grid grid;
    grid.cells().setCell(0, 1, "10.77.0.2");
    // A current cell whose selection went, as after a Ctrl+click on it, is not copied.
    grid.view().selectCell(0, 1);
    grid.view().selectionModel()->clearSelection();
    ASSERT_TRUE(grid.view().currentIndex().isValid());
    for (const QKeyCombination key : CopyKeys()) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QGuiApplication::clipboard()->setText(kUntouched);

        PressKey(grid.view(), key);

        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kUntouched);
    }
}

TEST(GridCopyKeys, OtherKeysStillMoveTheSelection) {
    Grid grid;
    grid.cells().setCell(0, 2, "10.77.0.3");
    grid.view().selectCell(0, 1);
    QGuiApplication::clipboard()->setText(kUntouched);

    QTest::keyClick(&grid.view(), Qt::Key_Down);
    QTest::keyClick(&grid.view(), Qt::Key_C);

    EXPECT_EQ(grid.view().selectedCell(), QPoint(0, 2));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kUntouched);
}

}  // namespace
}  // namespace korvat
