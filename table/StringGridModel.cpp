#include "table/StringGridModel.h"

#include <algorithm>

#include "base/DisplayText.h"
#include "base/Failure.h"

namespace korvat {

namespace {
[[noreturn]] void ThrowGridIndex(const char* what, int index) {
    throw ListError(std::string("Grid index out of range (") + what + " " + std::to_string(index) +
                    ")");
}
}  // namespace

StringGridModel::StringGridModel(int columnCount, int gridRowCount, QObject* parent)
    : QAbstractTableModel(parent),
      columnCount_(columnCount),
      rows_(static_cast<std::size_t>(std::max(gridRowCount, 1) - 1)) {}

void StringGridModel::setGridRowCount(int gridRows) {
    resizeDataRows(static_cast<std::size_t>(std::max(gridRows, 1) - 1));
}

void StringGridModel::resizeDataRows(std::size_t count) {
    const std::size_t old = rows_.size();
    if (count < old) {
        beginRemoveRows({}, static_cast<int>(count), static_cast<int>(old) - 1);
        rows_.resize(count);
        endRemoveRows();
    } else if (count > old) {
        beginInsertRows({}, static_cast<int>(old), static_cast<int>(count) - 1);
        rows_.resize(count);
        endInsertRows();
    }
}

void StringGridModel::checkColumn(int column) const {
    if (column < 0 || column >= columnCount_) ThrowGridIndex("column", column);
}

GridRow& StringGridModel::rowAt(int gridRow) {
    return const_cast<GridRow&>(std::as_const(*this).rowAt(gridRow));
}

const GridRow& StringGridModel::rowAt(int gridRow) const {
    if (gridRow == 0) return header_;
    if (gridRow < 0 || gridRow >= gridRowCount()) ThrowGridIndex("row", gridRow);
    return rows_[static_cast<std::size_t>(gridRow) - 1].cells;
}

std::string StringGridModel::cell(int column, int gridRow) const {
    checkColumn(column);
    return std::string(rowAt(gridRow).cell(column));
}

void StringGridModel::setCell(int column, int gridRow, std::string_view text) {
    checkColumn(column);
    rowAt(gridRow).setCell(column, text);
    if (gridRow == 0) {
        emit headerDataChanged(Qt::Horizontal, column, column);
    } else {
        const QModelIndex changed = index(gridRow - 1, column);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

void StringGridModel::clearRow(int gridRow) {
    rowAt(gridRow).clear();
    if (gridRow == 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1);
    } else {
        emit dataChanged(index(gridRow - 1, 0), index(gridRow - 1, columnCount_ - 1),
                         {Qt::DisplayRole});
    }
}

void StringGridModel::replaceDataRows(std::vector<DeviceRow> rows) {
    const int old_count = static_cast<int>(rows_.size());
    const int new_count = static_cast<int>(rows.size());
    const int kept = std::min(old_count, new_count);
    if (new_count < old_count) {
        beginRemoveRows({}, new_count, old_count - 1);
        rows_ = std::move(rows);
        endRemoveRows();
    } else if (new_count > old_count) {
        beginInsertRows({}, old_count, new_count - 1);
        rows_ = std::move(rows);
        endInsertRows();
    } else {
        rows_ = std::move(rows);
    }
    if (kept > 0) {
        emit dataChanged(index(0, 0), index(kept - 1, columnCount_ - 1), {Qt::DisplayRole});
    }
}

int StringGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StringGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant StringGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role != Qt::DisplayRole) return {};
    return DisplayText(rows_[static_cast<std::size_t>(index.row())].cells.cell(index.column()));
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return DisplayText(header_.cell(section));
    return {};
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace korvat
