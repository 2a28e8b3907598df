#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "discovery/PollHistory.h"
#include "table/FieldList.h"
#include "table/GridRow.h"

namespace korvat {

class StringGridModel;

// How many of the newest polls in a row missed a merged line: 0 (the newest poll has it)
// down to -4 (only the oldest of the five has it).
using Timeout = std::int8_t;

// Merges ListBox1..ListBox5 into ListBox6: every line of ListBox1, duplicates included, then
// from the older lists, newest first, each line no line already merged equals (ignoring
// case). Returns the timeout of every line of ListBox6, index for index. One linear pass over
// the five sorted lists.
std::vector<Timeout> MergePollHistory(PollHistory& history);

// The cells of a device row: the sender's address, the fields the device reported, and the
// timeout. A line with fewer fields than the columns show gets empty cells for the missing
// ones: a stray or cut-off datagram must not hide the rows after it. The row refers to the
// line rather than copying its fields.
GridRow DeviceRow(const SharedText& line, Timeout timeout, FieldList& fields);

// Rewrites every data row of the table from the merged list, in its order, in one pass.
void RewriteDeviceTable(const SortedLineList& merged, const std::vector<Timeout>& timeouts,
                        StringGridModel& grid);

// The work of a refresh once pending answers are stored: merge, then rewrite the table.
void RefreshDeviceTable(PollHistory& history, StringGridModel& grid);

}  // namespace korvat
