#include "app/StringGridView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <QToolTip>

#include "app/GridHeaderView.h"
#include "table/StringGridModel.h"

namespace korvat {

namespace {
// The layout counts on a 16-pixel vertical scroll bar: the six columns and the bar fill the
// table's width exactly, whatever the desktop's style would make of it.
class FixedScrollBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_ScrollBarExtent) return StringGridView::kScrollBarWidth;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};
}  // namespace

StringGridView::StringGridView(StringGridModel* model, QWidget* parent)
    : QTableView(parent), gridModel_(model) {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setHorizontalHeader(new GridHeaderView(kRowHeight, this));
    setModel(model);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(kRowHeight);

    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* scroll_style = new FixedScrollBarStyle;
    scroll_style->setParent(this);
    verticalScrollBar()->setStyle(scroll_style);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setAccessibleName(QStringLiteral("Devices"));

    QFont table_font(QStringLiteral("Arial"));
    table_font.setPixelSize(12);
    setFont(table_font);
    horizontalHeader()->setFont(table_font);

    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &StringGridView::rememberSelectionBeforeRemoval);
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            &StringGridView::restoreSelectionAfterRemoval);
}

void StringGridView::setDefaultColWidth(int width) {
    horizontalHeader()->setDefaultSectionSize(width);
    for (int column = 0; column < model()->columnCount(); ++column)
        setColumnWidth(column, width);
}

void StringGridView::setColWidth(int column, int width) {
    setColumnWidth(column, width);
}

QPoint StringGridView::selectedCell() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return {-1, -1};
    return {selected.first().column(), selected.first().row() + 1};
}

void StringGridView::selectCell(int column, int gridRow) {
    if (column < 0 || gridRow < 1) {
        selectionModel()->clear();
        return;
    }
    selectionModel()->setCurrentIndex(model()->index(gridRow - 1, column),
                                      QItemSelectionModel::ClearAndSelect);
}

bool StringGridView::cellTextCutOff(const QModelIndex& index) const {
    if (!index.isValid()) return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The delegate asks for the text's width plus the margins the style draws it within; the
    // style elides whatever is wider than the column.
    return itemDelegateForIndex(index)->sizeHint(option, index).width() >
           columnWidth(index.column());
}

void StringGridView::copySelectedCell() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return;
    QGuiApplication::clipboard()->setText(selected.first().data(Qt::DisplayRole).toString());
}

void StringGridView::keyPressEvent(QKeyEvent* event) {
    // QTableView copies the current cell, which can linger after its selection went; ours
    // copies what the user sees selected. Ctrl+C also where a desktop binds Copy elsewhere.
    const bool control_c = event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier;
    if (event->matches(QKeySequence::Copy) || control_c) {
        copySelectedCell();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool StringGridView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (cellTextCutOff(index)) {
        QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(), viewport(),
                           visualRect(index));
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

void StringGridView::focusInEvent(QFocusEvent* event) {
    // Qt makes the first cell current when the table gets focus; the table starts with no
    // cell selected or framed until the user picks one.
    const bool had_current = currentIndex().isValid();
    QTableView::focusInEvent(event);
    if (!had_current && selectionModel()->selectedIndexes().isEmpty()) {
        selectionModel()->clearCurrentIndex();
    }
}

void StringGridView::rememberSelectionBeforeRemoval(const QModelIndex& parent, int first, int) {
    const QPoint cell = selectedCell();
    columnLosingRow_ = (!parent.isValid() && cell.y() >= first + 1) ? cell.x() : -1;
}

void StringGridView::restoreSelectionAfterRemoval() {
    // A selected cell whose row goes away moves to the same column of the last data row.
    const int column = std::exchange(columnLosingRow_, -1);
    if (column < 0) return;
    const int rows = model()->rowCount();
    if (rows > 0) {
        selectCell(column, rows);
    } else {
        selectionModel()->clear();
    }
}

}  // namespace korvat
