#pragma once

#include <QTableView>

namespace korvat {

class StringGridModel;

// The device table as a person sees it: a sunken frame, a fixed header row, rows 20 high
// without grid lines, a vertical scroll bar only while the rows do not fit, never a horizontal
// one, and at most one selected cell, which nothing can edit. A cell whose text the column cuts
// off shows it whole in a tooltip; Ctrl+C (or the desktop's Copy key) copies the selected cell.
class StringGridView : public QTableView {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 20;
    static constexpr int kBorder = 2;
    static constexpr int kScrollBarWidth = 16;

    explicit StringGridView(StringGridModel* model, QWidget* parent = nullptr);

    StringGridModel* gridModel() const { return gridModel_; }

    // Every column takes this width, as the grid's default column width does.
    void setDefaultColWidth(int width);
    void setColWidth(int column, int width);
    int colWidth(int column) const { return columnWidth(column); }

    // The selected cell in grid terms (row 0 is the header), or (-1, -1) when none is.
    QPoint selectedCell() const;
    // Selects one cell; (-1, -1) leaves none selected or framed.
    void selectCell(int column, int gridRow);

    // True when the column is too narrow for the cell's text, so the view elides it.
    bool cellTextCutOff(const QModelIndex& index) const;
    // Puts the selected cell's text on the clipboard; without a selected cell does nothing.
    void copySelectedCell() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void rememberSelectionBeforeRemoval(const QModelIndex& parent, int first, int last);
    void restoreSelectionAfterRemoval();

    StringGridModel* gridModel_;
    int columnLosingRow_ = -1;
};

}  // namespace korvat
