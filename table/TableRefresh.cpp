#include "table/TableRefresh.h"

#include <array>
#include <charconv>

#include "app/StringGridModel.h"
#include "discovery/LineComparison.h"
#include "table/DeviceColumns.h"
#include "table/Split.h"

namespace korvat {

namespace {
constexpr int kPollLists = 5;

struct Cursor {
    const std::vector<SharedText>* lines;
    std::size_t next = 0;
    bool done() const { return next == lines->size(); }
    const SharedText& head() const { return (*lines)[next]; }
};
}  // namespace

std::vector<Timeout> MergePollHistory(PollHistory& history) {
    const std::array<const SortedLineList*, kPollLists> lists = {
        &history.ListBox1, &history.ListBox2, &history.ListBox3, &history.ListBox4,
        &history.ListBox5};
    std::array<Cursor, kPollLists> cursors;
    std::size_t total = 0;
    for (int i = 0; i < kPollLists; ++i) {
        cursors[i].lines = &lists[i]->lines();
        total += cursors[i].lines->size();
    }

    std::vector<SharedText> merged;
    std::vector<Timeout> timeouts;
    merged.reserve(total);
    timeouts.reserve(total);
    // Lines that compare equal stand together in every sorted list, so the merge takes one
    // group of equal lines at a time, from the smallest head on.
    for (;;) {
        const SharedText* smallest = nullptr;
        for (const Cursor& cursor : cursors) {
            if (!cursor.done() &&
                (!smallest || CompareIgnoringCase(cursor.head().view(), smallest->view()) < 0)) {
                smallest = &cursor.head();
            }
        }
        if (!smallest)
            break;
        const SharedText key = *smallest;
        int newest = -1;
        for (int i = 0; i < kPollLists; ++i) {
            Cursor& cursor = cursors[i];
            const std::size_t first = cursor.next;
            while (!cursor.done() && EqualIgnoringCase(cursor.head().view(), key.view())) {
                ++cursor.next;
            }
            if (cursor.next == first)
                continue;
            if (newest < 0) {
                newest = i;
                // The newest poll keeps all its copies; an older poll adds its first line only.
                const std::size_t last = i == 0 ? cursor.next : first + 1;
                for (std::size_t k = first; k < last; ++k) {
                    merged.push_back((*cursor.lines)[k]);
                    timeouts.push_back(static_cast<Timeout>(-i));
                }
            }
        }
    }
    history.ListBox6.assignSorted(std::move(merged));
    return timeouts;
}

GridRow DeviceRow(std::string_view line, Timeout timeout, FieldList& fields) {
    Split(',', line, fields);
    const auto field = [&](int index) -> std::string_view {
        return index < fields.count() ? std::string_view(fields.at(index)) : std::string_view();
    };
    std::array<char, 8> timeout_text{};
    const auto [end, error] =
        std::to_chars(timeout_text.data(), timeout_text.data() + timeout_text.size(), timeout);
    (void)error;
    return GridRow{
        field(kDeviceColumnFields[RemoteIpColumn]),
        field(kDeviceColumnFields[LocalIpColumn]),
        field(kDeviceColumnFields[DeviceNameColumn]),
        field(kDeviceColumnFields[MacAddressColumn]),
        field(kDeviceColumnFields[VersionColumn]),
        std::string_view(timeout_text.data(), static_cast<std::size_t>(end - timeout_text.data()))};
}

void RewriteDeviceTable(const SortedLineList& merged, const std::vector<Timeout>& timeouts,
                        StringGridModel& grid) {
    const std::vector<SharedText>& lines = merged.lines();
    FieldList fields;
    std::vector<GridRow> rows;
    rows.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rows.push_back(DeviceRow(lines[i].view(), timeouts[i], fields));
    }
    grid.replaceDataRows(std::move(rows));
}

void RefreshDeviceTable(PollHistory& history, StringGridModel& grid) {
    const std::vector<Timeout> timeouts = MergePollHistory(history);
    RewriteDeviceTable(history.ListBox6, timeouts, grid);
}

}  // namespace korvat
