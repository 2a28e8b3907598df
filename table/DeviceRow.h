#pragma once

#include <cstdint>
#include <string_view>

#include "base/SharedText.h"
#include "table/DeviceColumns.h"
#include "table/FieldList.h"
#include "table/GridRow.h"

namespace korvat {

// How many of the newest polls in a row missed a merged line: 0 (the newest poll has it)
// down to -4 (only the oldest of the five has it).
using Timeout = std::int8_t;

// One row of the device table as a refresh makes it, for every output to show: the cells of
// every column (the timeout's as text too, as the table shows it) and the timeout as a number.
struct DeviceRow {
    GridRow cells;
    Timeout timeout = 0;

    std::string_view cell(int column) const noexcept { return cells.cell(column); }
};

// The row of a reply line: the sender's address, the fields the device reported, and the
// timeout. A line with fewer fields than the columns show gets empty cells for the missing
// ones: a stray or cut-off datagram must not hide the rows after it. The row refers to the
// line rather than copying its fields.
DeviceRow MakeDeviceRow(const SharedText& line, Timeout timeout, FieldList& fields);

}  // namespace korvat
