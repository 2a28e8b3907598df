#pragma once

#include <QAbstractTableModel>
#include <string>
#include <string_view>
#include <vector>

#include "table/DeviceRow.h"
#include "table/GridRow.h"

namespace korvat {

// The table's contents in grid terms: row 0 is the fixed header row, rows 1.. are data rows.
// One model holds every row (no object per cell), so rewriting tens of thousands of rows is
// one pass. Changing the row count removes or inserts rows at the end only, so a selected
// cell above the change survives a refresh.
//
// To Qt's views the data rows are model rows 0.., and row 0 is the horizontal header.
class StringGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    StringGridModel(int columnCount, int gridRowCount, QObject* parent = nullptr);

    int colCount() const noexcept { return columnCount_; }
    int gridRowCount() const noexcept { return static_cast<int>(rows_.size()) + 1; }
    // Never below 1: the header row stays whatever the count.
    void setGridRowCount(int gridRows);

    std::string cell(int column, int gridRow) const;
    void setCell(int column, int gridRow, std::string_view text);
    void clearRow(int gridRow);

    // Replaces every data row in one pass; the row count follows the new rows.
    void replaceDataRows(std::vector<DeviceRow> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void resizeDataRows(std::size_t count);
    GridRow& rowAt(int gridRow);
    const GridRow& rowAt(int gridRow) const;
    void checkColumn(int column) const;

    int columnCount_;
    GridRow header_;
    std::vector<DeviceRow> rows_;  // a refresh's rows are kept as it made them
};

}  // namespace korvat
