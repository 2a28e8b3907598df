#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/LineComparison.h"
#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "support/DeviceAnswers.h"
#include "support/RatioReporter.h"
#include "support/Seconds.h"
#include "support/ShownTable.h"
#include "table/TableRefresh.h"

namespace korvat::bench {
namespace {

constexpr int kPollsKept = 5;
constexpr std::int64_t kLineCounts[] = {254, 10'000, 50'000};

// A poll's answers arrive, then the refresh runs. Timed: the refresh, that is the sort of the
// newest poll's lines (they are put in order on first read), the merge and the rows written
// through the model to the shown view, which takes in the change as the signals arrive; then
// apart from it the layout and painting the event loop does next, which costs the same for any
// number of rows, since only the rows in sight are painted. The yardstick is timed in the same
// iteration, so that both see the machine alike: the merged lines of the refresh before,
// sorted once from random order with std::sort and the same comparison.
void Refresh(benchmark::State& state) {
    const DeviceNetwork network(DeviceNetwork::DevicesForLines(static_cast<int>(state.range(0))));
    ShownTable table;
    PollHistory history;
    int poll = 0;
    for (; poll < kPollsKept; ++poll) {
        history.age();
        StoreAnswers(history, network.answersTo(poll));
        table.model().replaceDataRows(RefreshDeviceRows(history));
        ShownTable::Settle();
    }
    std::mt19937 random(7);
    double refresh = 0;
    double repaint = 0;
    double sort = 0;
    for (auto _ : state) {
        std::vector<std::string_view> order;
        for (const SharedText& line : history.ListBox6.lines())
            order.push_back(line.view());
        std::shuffle(order.begin(), order.end(), random);
        history.age();
        StoreAnswers(history, network.answersTo(poll++));

        Clock::time_point start = Clock::now();
        std::sort(order.begin(), order.end(), [](std::string_view a, std::string_view b) {
            return CompareIgnoringCase(a, b) < 0;
        });
        sort += SecondsSince(start);
        benchmark::DoNotOptimize(order.data());

        start = Clock::now();
        table.model().replaceDataRows(RefreshDeviceRows(history));
        const double seconds = SecondsSince(start);
        refresh += seconds;
        state.SetIterationTime(seconds);
        start = Clock::now();
        ShownTable::Settle();
        repaint += SecondsSince(start);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["lines"] = history.ListBox6.count();
    state.counters["refresh_ms"] = refresh * 1e3 / iterations;
    state.counters["with_repaint_ms"] = (refresh + repaint) * 1e3 / iterations;
    state.counters["sort_ms"] = sort * 1e3 / iterations;
}

const bool kRegistered = [] {
    for (const std::int64_t lines : kLineCounts) {
        benchmark::RegisterBenchmark("Refresh", Refresh)
            ->Arg(lines)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        const std::string run = "Refresh/" + std::to_string(lines) + "/manual_time";
        const std::string of = std::to_string(lines) + " lines";
        AddFigure({"refresh of " + of + " vs one std::sort of them",
                   {run, "refresh_ms", "ms"},
                   {run, "sort_ms", "ms"},
                   lines >= 10'000 ? Figure::Goal::AtMost : Figure::Goal::None,
                   2});
        AddFigure({"refresh of " + of + " and the repaint after it, vs the same sort",
                   {run, "with_repaint_ms", "ms"},
                   {run, "sort_ms", "ms"}});
    }
    return true;
}();

}  // namespace
}  // namespace korvat::bench
