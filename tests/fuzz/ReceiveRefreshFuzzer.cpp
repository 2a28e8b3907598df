#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/LineComparison.h"
#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "discovery/UdpEndpoint.h"
#include "table/DeviceColumns.h"
#include "table/FieldList.h"
#include "table/Split.h"
#include "table/StringGridModel.h"
#include "table/TableRefresh.h"

namespace {

using namespace korvat;

// The input is a run of steps, as the poll cycle meets them: a datagram from one of a few
// senders, the ageing of a poll tick, or a refresh.
enum Step : std::uint8_t { DatagramStep, AgeStep, RefreshStep, StepCount };

// 10.0.0.1, 10.0.0.12, 192.168.1.2 and 10.0.0.1 again.
constexpr std::uint32_t kSenders[] = {0x0a000001, 0x0a00000c, 0xc0a80102, 0x0a000001};

// After every refresh: one row per merged line under the header row, the merged list in
// order, and each row's cells what Split makes of its line (empty where fields are missing),
// with the timeout last.
void CheckTable(const PollHistory& history, const std::vector<DeviceRow>& rows,
                const StringGridModel& grid) {
    const SortedLineList& merged = history.ListBox6;
    if (grid.gridRowCount() != merged.count() + 1) std::abort();
    if (rows.size() != static_cast<std::size_t>(merged.count())) std::abort();
    FieldList fields;
    for (int i = 0; i < merged.count(); ++i) {
        const std::string_view line = merged.lineAt(i).view();
        if (i > 0 && CompareIgnoringCase(merged.lineAt(i - 1).view(), line) > 0) std::abort();
        const Timeout timeout = rows[static_cast<std::size_t>(i)].timeout;
        if (timeout > 0 || timeout < -4) std::abort();
        Split(',', line, fields);
        for (int column = 0; column < TimeoutColumn; ++column) {
            const int field = kDeviceColumnFields[static_cast<std::size_t>(column)];
            const std::string expected = field < fields.count() ? fields.at(field) : "";
            if (grid.cell(column, i + 1) != expected) std::abort();
        }
        if (grid.cell(TimeoutColumn, i + 1) != std::to_string(timeout)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PollHistory history;
    StringGridModel grid(DeviceColumnCount, 9);
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t step = data[at++];
        switch (step % StepCount) {
            case DatagramStep: {
                // Then a sender byte and two length bytes (low first); the datagram is what
                // follows, up to the largest the endpoint takes.
                if (at + 3 > size) return 0;
                const std::uint32_t sender = kSenders[data[at] % std::size(kSenders)];
                std::size_t length = data[at + 1] | static_cast<std::size_t>(data[at + 2]) << 8;
                at += 3;
                length = std::min({length, size - at, kMaxDatagramSize});
                StoreReplyDatagram(
                    history, sender,
                    std::string_view(reinterpret_cast<const char*>(data + at), length));
                at += length;
                break;
            }
            case AgeStep:
                history.age();
                break;
            case RefreshStep: {
                const std::vector<DeviceRow> rows = RefreshDeviceRows(history);
                grid.replaceDataRows(rows);
                CheckTable(history, rows, grid);
                break;
            }
        }
    }
    return 0;
}
