#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "support/DeviceAnswers.h"
#include "support/RatioReporter.h"
#include "table/TableRefresh.h"
#include "tools/scan/MetricsText.h"

namespace korvat::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollsKept = 5;
constexpr std::int64_t kLines = 100'000;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void Receive(PollHistory& history, const std::vector<Answer>& answers) {
    for (const Answer& answer : answers) {
        StoreReplyDatagram(history, answer.sender, answer.record);
    }
}

// korvat-scan's metrics page for a refresh, against that refresh (the merge and the rows,
// without a window), timed in the same iteration. The page is made once per refresh; a scrape
// only adds the counters. With the series limit (arg 1) past the limit rows are counted, not
// formatted; without it (arg 0) every row is a series, for the cost per row.
void MetricsPage(benchmark::State& state) {
    const DeviceNetwork network(DeviceNetwork::DevicesForLines(static_cast<int>(state.range(0))));
    const std::size_t limit =
        state.range(1) ? scan::kMaxDeviceSeries : std::numeric_limits<std::size_t>::max();
    PollHistory history;
    int poll = 0;
    for (; poll < kPollsKept; ++poll) {
        history.age();
        Receive(history, network.answersTo(poll));
        benchmark::DoNotOptimize(RefreshDeviceRows(history).size());
    }
    double refresh = 0;
    double metrics = 0;
    std::size_t rows = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        history.age();
        Receive(history, network.answersTo(poll++));

        Clock::time_point start = Clock::now();
        scan::ScanReport report;
        report.devices = RefreshDeviceRows(history);
        report.time = std::chrono::system_clock::now();
        refresh += Seconds(start);

        start = Clock::now();
        const std::string page = scan::FormatDeviceMetrics(report, limit) +
                                 scan::FormatCycleMetrics({poll, 0, 0}, "0.1.0");
        const double seconds = Seconds(start);
        metrics += seconds;
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(page.data());
        rows = report.devices.size();
        bytes = page.size();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.counters["metrics_ms"] = metrics * 1e3 / iterations;
    state.counters["refresh_ms"] = refresh * 1e3 / iterations;
}

const bool kRegistered = [] {
    for (const int limited : {1, 0}) {
        benchmark::RegisterBenchmark("MetricsPage", MetricsPage)
            ->Args({kLines, limited})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        const std::string run = "MetricsPage/" + std::to_string(kLines) + "/" +
                                std::to_string(limited) + "/manual_time";
        AddFigure({limited ? "metrics page of a refresh of 100,000 lines (10,000 series) vs the "
                             "refresh"
                           : "metrics page of a refresh of 100,000 lines, every row a series, vs "
                             "the refresh",
                   {run, "metrics_ms", "ms"},
                   {run, "refresh_ms", "ms"}});
    }
    return true;
}();

}  // namespace
}  // namespace korvat::bench
