#pragma once

#include <vector>

#include "discovery/PollHistory.h"
#include "table/DeviceRow.h"

namespace korvat {

// Merges ListBox1..ListBox5 into ListBox6: every line of ListBox1, duplicates included, then
// from the older lists, newest first, each line no line already merged equals (ignoring
// case). Returns the timeout of every line of ListBox6, index for index. One linear pass over
// the five sorted lists.
std::vector<Timeout> MergePollHistory(PollHistory& history);

// The work of a refresh once pending answers are stored: the merge, then a row for every line
// of ListBox6, in its order.
std::vector<DeviceRow> RefreshDeviceRows(PollHistory& history);

}  // namespace korvat
