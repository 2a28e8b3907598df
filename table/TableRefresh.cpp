#include "table/TableRefresh.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/LineComparison.h"
#include "table/DeviceColumns.h"
#include "table/Split.h"
#include "table/StringGridModel.h"

namespace korvat {

namespace {
constexpr int kPollLists = 5;
// Fields after the last one a column shows are not looked at.
constexpr std::size_t kShownFields = static_cast<std::size_t>(*std::max_element(
                                         kDeviceColumnFields.begin(), kDeviceColumnFields.end())) +
                                     1;

struct Cursor {
    SortedLineList* list;
    const std::vector<SharedText>* lines;
    std::size_t next = 0;
    bool done() const { return next == lines->size(); }
    const SharedText& head() const { return (*lines)[next]; }
};

// After the first refresh most lines of the older polls share one buffer, so equal lines are
// mostly told apart without reading them.
int CompareLines(const SharedText& a, const SharedText& b) noexcept {
    return a.sharesBufferWith(b) ? 0 : CompareIgnoringCase(a.view(), b.view());
}
}  // namespace

std::vector<Timeout> MergePollHistory(PollHistory& history) {
    const std::array<SortedLineList*, kPollLists> lists = {&history.ListBox1, &history.ListBox2,
                                                           &history.ListBox3, &history.ListBox4,
                                                           &history.ListBox5};
    std::array<Cursor, kPollLists> cursors;
    std::size_t total = 0;
    for (int i = 0; i < kPollLists; ++i) {
        cursors[i].list = lists[i];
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
        // The heads of the smallest group of equal lines. Of equal heads the oldest poll's is
        // the key: its buffer is the one the others come to share.
        const SharedText* key = nullptr;
        std::array<bool, kPollLists> inGroup{};
        for (int i = 0; i < kPollLists; ++i) {
            if (cursors[i].done()) continue;
            const SharedText& head = cursors[i].head();
            const int order = key ? CompareLines(head, *key) : -1;
            if (order < 0) inGroup = {};
            if (order <= 0) {
                key = &head;
                inGroup[i] = true;
            }
        }
        if (!key) break;
        int newest = -1;
        for (int i = 0; i < kPollLists; ++i) {
            if (!inGroup[i]) continue;
            Cursor& cursor = cursors[i];
            const std::size_t first = cursor.next;
            do {
                // A fresh copy of an answer heard before gives its bytes back here.
                if (!cursor.head().sharesBufferWith(*key)) {
                    cursor.list->shareBuffer(static_cast<int>(cursor.next), *key);
                }
                ++cursor.next;
            } while (!cursor.done() && (cursor.head().sharesBufferWith(*key) ||
                                        EqualIgnoringCase(cursor.head().view(), key->view())));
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

GridRow DeviceRow(const SharedText& line, Timeout timeout, FieldList& fields) {
    // Fields 0 to 5 are shown. They are pieces of the line, which the row refers to, unless a
    // double quote comes before the last of them: then Split has to make them.
    std::array<std::string_view, kShownFields> shown{};
    const LeadingFields leading = PlainFields(',', line.view(), shown);
    std::size_t count = leading.count;
    if (count < shown.size() && !leading.whole) {
        Split(',', line.view(), fields);
        count = static_cast<std::size_t>(fields.count());
        for (std::size_t i = 0; i < shown.size() && i < count; ++i)
            shown[i] = fields.at(static_cast<int>(i));
    }
    const auto field = [&](int index) -> std::string_view {
        return static_cast<std::size_t>(index) < count ? shown[static_cast<std::size_t>(index)]
                                                       : std::string_view();
    };
    std::array<char, 8> timeout_text{};
    const auto [end, error] =
        std::to_chars(timeout_text.data(), timeout_text.data() + timeout_text.size(), timeout);
    (void)error;
    const std::array<std::string_view, DeviceColumnCount> cells = {
        field(kDeviceColumnFields[RemoteIpColumn]),
        field(kDeviceColumnFields[LocalIpColumn]),
        field(kDeviceColumnFields[DeviceNameColumn]),
        field(kDeviceColumnFields[MacAddressColumn]),
        field(kDeviceColumnFields[VersionColumn]),
        std::string_view(timeout_text.data(), static_cast<std::size_t>(end - timeout_text.data()))};
    return GridRow(line, cells);
}

void RewriteDeviceTable(const SortedLineList& merged, const std::vector<Timeout>& timeouts,
                        StringGridModel& grid) {
    const std::vector<SharedText>& lines = merged.lines();
    FieldList fields;
    std::vector<GridRow> rows;
    rows.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rows.push_back(DeviceRow(lines[i], timeouts[i], fields));
    }
    grid.replaceDataRows(std::move(rows));
}

void RefreshDeviceTable(PollHistory& history, StringGridModel& grid) {
    const std::vector<Timeout> timeouts = MergePollHistory(history);
    RewriteDeviceTable(history.ListBox6, timeouts, grid);
}

}  // namespace korvat
