#include "support/ShownTable.h"

#include <QCoreApplication>

#include "app/Unit1.h"
#include "table/DeviceColumns.h"

namespace korvat::bench {

ShownTable::ShownTable() : model_(DeviceColumnCount, TForm1::kDesignedRowCount), view_(&model_) {
    for (int column = 0; column < DeviceColumnCount; ++column) {
        model_.setCell(column, 0, kDeviceColumnHeaders[static_cast<std::size_t>(column)]);
    }
    view_.setDefaultColWidth(TForm1::kColumnWidth);
    view_.setColWidth(TimeoutColumn, TForm1::kTimeoutColumnWidth);
    view_.resize(TForm1::kOuterWidth - 2 * TForm1::kFrameWidth, TForm1::kTableHeight);
    view_.show();
    Settle();
}

void ShownTable::Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace korvat::bench
