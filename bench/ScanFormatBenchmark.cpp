#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "support/DeviceAnswers.h"
#include "support/RatioReporter.h"
#include "support/Seconds.h"
#include "table/TableRefresh.h"
#include "tools/scan/JsonLine.h"
#include "tools/scan/MetricsText.h"
#include "tools/scan/TabLines.h"
#include "tools/scan/TerminalTable.h"

namespace korvat::bench {
namespace {

constexpr int kPollsKept = 5;
constexpr int kLines = 100'000;

// korvat-scan's writers against the refresh that hands them the rows: each iteration a new
// poll's answers arrive, the refresh (merge and rows) is timed, then each writer on its rows.
// The terminal table is drawn whole (a terminal of unknown height) and 160 columns wide, so
// every line is measured for the cut and none is cut. The metrics page is made once per refresh
// (a scrape only adds the counters): with the series limit, rows past it are counted, not
// formatted; without it every row is a series, for the cost per row.
void FormatScanRefresh(benchmark::State& state) {
    const DeviceNetwork network(DeviceNetwork::DevicesForLines(kLines));
    PollHistory history;
    int poll = 0;
    for (; poll < kPollsKept; ++poll) {
        history.age();
        StoreAnswers(history, network.answersTo(poll));
        benchmark::DoNotOptimize(RefreshDeviceRows(history));
    }
    scan::ScanReport report;
    report.host = "10.0.0.1";
    report.broadcast = "10.0.0.255";
    scan::TerminalStyle style;
    style.colour = scan::TerminalStyle::Colour::Greys;
    style.width = 160;
    double refresh = 0;
    double terminal = 0;
    double tabs = 0;
    double json = 0;
    double metrics = 0;
    double allSeries = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        history.age();
        StoreAnswers(history, network.answersTo(poll++));

        Clock::time_point start = Clock::now();
        report.devices = RefreshDeviceRows(history);
        const double seconds = SecondsSince(start);
        refresh += seconds;
        state.SetIterationTime(seconds);
        report.poll = poll;
        report.time = std::chrono::system_clock::now();

        start = Clock::now();
        const std::string table = scan::FormatTerminalTable(report, style);
        terminal += SecondsSince(start);
        start = Clock::now();
        const std::string lines = scan::FormatTabLines(report);
        tabs += SecondsSince(start);
        start = Clock::now();
        const std::string line = scan::FormatJsonLine(report);
        json += SecondsSince(start);
        start = Clock::now();
        const std::string page = scan::FormatDeviceMetrics(report);
        metrics += SecondsSince(start);
        start = Clock::now();
        const std::string every =
            scan::FormatDeviceMetrics(report, std::numeric_limits<std::size_t>::max());
        allSeries += SecondsSince(start);
        bytes = table.size() + lines.size() + line.size() + page.size() + every.size();
        benchmark::DoNotOptimize(bytes);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(report.devices.size());
    state.counters["refresh_ms"] = refresh * 1e3 / iterations;
    state.counters["terminal_ms"] = terminal * 1e3 / iterations;
    state.counters["tabs_ms"] = tabs * 1e3 / iterations;
    state.counters["json_ms"] = json * 1e3 / iterations;
    state.counters["metrics_ms"] = metrics * 1e3 / iterations;
    state.counters["all_series_ms"] = allSeries * 1e3 / iterations;
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("FormatScanRefresh", FormatScanRefresh)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const std::string run = "FormatScanRefresh/manual_time";
    const std::string of = "korvat-scan: a refresh of 100,000 rows written as ";
    AddFigure({of + "the terminal table vs the refresh itself",
               {run, "terminal_ms", "ms"},
               {run, "refresh_ms", "ms"}});
    AddFigure({of + "tab-separated lines vs the refresh itself",
               {run, "tabs_ms", "ms"},
               {run, "refresh_ms", "ms"}});
    AddFigure({of + "a JSON line vs the refresh itself",
               {run, "json_ms", "ms"},
               {run, "refresh_ms", "ms"}});
    AddFigure({of + "the metrics page (10,000 series) vs the refresh itself",
               {run, "metrics_ms", "ms"},
               {run, "refresh_ms", "ms"}});
    AddFigure({of + "the metrics page, every row a series, vs the refresh itself",
               {run, "all_series_ms", "ms"},
               {run, "refresh_ms", "ms"}});
    return true;
}();

}  // namespace
}  // namespace korvat::bench
