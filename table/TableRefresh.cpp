#include "table/TableRefresh.h"

#include <algorithm>
#include <array>

#include "base/LineComparison.h"

namespace korvat {

namespace {
constexpr int kPollLists = 5;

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

std::vector<DeviceRow> RefreshDeviceRows(PollHistory& history) {
    const std::vector<Timeout> timeouts = MergePollHistory(history);
    const std::vector<SharedText>& lines = history.ListBox6.lines();
    FieldList fields;
    std::vector<DeviceRow> rows;
    rows.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rows.push_back(MakeDeviceRow(lines[i], timeouts[i], fields));
    }
    return rows;
}

}  // namespace korvat
