#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "scan/JsonLine.h"
#include "scan/MetricsText.h"
#include "scan/TabLines.h"
#include "scan/TerminalTable.h"
#include "support/DeviceAnswers.h"
#include "support/RatioReporter.h"
#include "support/Seconds.h"
#include "table/TableRefresh.h"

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
struct Writer {
    const char* counter;  // its time per refresh, in ms
    const char* title;    // what the figure says it writes
    std::string (*write)(const scan::ScanReport&);
};

const scan::TerminalStyle kWideTerminal = [] {
    scan::TerminalStyle style;
    style.colour = scan::TerminalStyle::Colour::Greys;
    style.width = 160;
    return style;
}();

const Writer kWriters[] = {
    {"terminal_ms", "the terminal table",
     [](const scan::ScanReport& report) {
         return scan::FormatTerminalTable(report, kWideTerminal);
     }},
    {"tabs_ms", "tab-separated lines",
     [](const scan::ScanReport& report) { return scan::FormatTabLines(report); }},
    {"json_ms", "a JSON line",
     [](const scan::ScanReport& report) { return scan::FormatJsonLine(report); }},
    {"metrics_ms", "the metrics page (10,000 series)",
     [](const scan::ScanReport& report) { return scan::FormatDeviceMetrics(report); }},
    {"all_series_ms", "the metrics page, every row a series,",
     [](const scan::ScanReport& report) {
         return scan::FormatDeviceMetrics(report, std::numeric_limits<std::size_t>::max());
     }},
};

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
    double refresh = 0;
    std::array<double, std::size(kWriters)> written{};
    for (auto _ : state) {
        history.age();
        StoreAnswers(history, network.answersTo(poll++));

        const Clock::time_point start = Clock::now();
        report.devices = RefreshDeviceRows(history);
        const double seconds = SecondsSince(start);
        refresh += seconds;
        state.SetIterationTime(seconds);
        report.poll = poll;
        report.time = std::chrono::system_clock::now();

        for (std::size_t k = 0; k < std::size(kWriters); ++k) {
            const Clock::time_point from = Clock::now();
            const std::string text = kWriters[k].write(report);
            written[k] += SecondsSince(from);
            benchmark::DoNotOptimize(text.data());
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(report.devices.size());
    state.counters["refresh_ms"] = refresh * 1e3 / iterations;
    for (std::size_t k = 0; k < std::size(kWriters); ++k)
        state.counters[kWriters[k].counter] = written[k] * 1e3 / iterations;
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("FormatScanRefresh", FormatScanRefresh)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const std::string run = "FormatScanRefresh/manual_time";
    for (const Writer& writer : kWriters) {
        AddFigure({std::string("korvat-scan: a refresh of 100,000 rows written as ") +
                       writer.title + " vs the refresh itself",
                   {run, writer.counter, "ms"},
                   {run, "refresh_ms", "ms"}});
    }
    return true;
}();

}  // namespace
}  // namespace korvat::bench
