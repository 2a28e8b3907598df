#include "scan/MetricsText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "scan/CellText.h"

namespace korvat::scan {

namespace {

// The label names of a device's cells, in the table's column order (as in the JSON lines).
constexpr std::array<std::string_view, TimeoutColumn> kCellLabels = {"remote_ip", "local_ip",
                                                                     "name", "mac", "version"};

void AppendNumber(std::string& out, long long value) {
    out += std::to_string(value);
}

void AppendFamily(std::string& out, std::string_view name, std::string_view type,
                  std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// A family of one series without labels.
void AppendSingle(std::string& out, std::string_view name, std::string_view type,
                  std::string_view help, std::string_view value) {
    AppendFamily(out, name, type, help);
    out += name;
    out += ' ';
    out += value;
    out += '\n';
}

std::string SecondsSinceEpoch(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const long long milliseconds =
        duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", milliseconds / 1000, milliseconds % 1000);
    return text;
}

// A network's sample up to its first label's value: NAME{interface="VALUE
void AppendNetworkSample(std::string& out, std::string_view name, const InterfacePoll& network) {
    out += name;
    out += "{interface=\"";
    AppendLabelValue(out, network.name);
}

// Whether each network's latest poll went out, and when one last did: made at the refresh
// with the rows, so a page never shows rows as fresh beside a poll that was not sent.
void AppendPollHealth(std::string& out, const std::vector<InterfacePoll>& interfaces) {
    if (interfaces.empty()) return;
    AppendFamily(out, "korvat_poll_success", "gauge",
                 "Whether the latest poll was sent on the interface to its broadcast address: 1 "
                 "when it was, 0 when not (no IPv4 address, down, gone, or the send failed).");
    for (const InterfacePoll& network : interfaces) {
        AppendNetworkSample(out, "korvat_poll_success", network);
        out += "\",broadcast=\"";
        AppendLabelValue(out, network.broadcast);
        out += network.polled() ? "\"} 1\n" : "\"} 0\n";
    }
    AppendFamily(out, "korvat_last_poll_success_timestamp_seconds", "gauge",
                 "When a poll was last sent on the interface, in seconds since the Unix epoch; 0 "
                 "when none has been since the start.");
    for (const InterfacePoll& network : interfaces) {
        AppendNetworkSample(out, "korvat_last_poll_success_timestamp_seconds", network);
        out += "\"} ";
        out += network.lastSent ? SecondsSinceEpoch(*network.lastSent) : "0";
        out += '\n';
    }
}

}  // namespace

void AppendLabelValue(std::string& out, std::string_view bytes) {
    // The cell as the tab-separated lines show it, whatever the locale: valid UTF-8 with
    // nothing invisible left raw. Then the format's own escapes, in runs between them.
    thread_local std::string shown;
    shown.clear();
    AppendEscapedCellText(shown, bytes, Charset::Utf8);
    const std::string_view text = shown;
    std::size_t run = 0;
    for (std::size_t at = text.find_first_of("\\\"\n"); at != std::string_view::npos;
         at = text.find_first_of("\\\"\n", run)) {
        out.append(text.substr(run, at - run));
        out += text[at] == '\n' ? "\\n" : text[at] == '"' ? "\\\"" : "\\\\";
        run = at + 1;
    }
    out.append(text.substr(run));
}

std::string FormatDeviceMetrics(const ScanReport& report, std::size_t maxSeries) {
    const std::vector<DeviceRow>& rows = report.devices;
    // Every series' labels go into one text, one after the other, and a table of open
    // addressing finds a label set seen before: no allocation per row.
    struct Series {
        std::size_t begin;
        std::size_t length;
        int timeout;
    };
    const std::size_t expected = std::min(rows.size(), maxSeries);
    std::vector<Series> series;
    series.reserve(expected);
    std::string labels;
    labels.reserve(expected * 160);
    std::vector<std::uint32_t> slots(std::bit_ceil(2 * expected + 2));  // series index + 1
    const std::size_t mask = slots.size() - 1;
    const auto labelsOf = [&labels](const Series& one) {
        return std::string_view(labels).substr(one.begin, one.length);
    };
    std::size_t sameLabels = 0;
    std::size_t pastLimit = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (series.size() == maxSeries) {
            // Not even formatted: a flood costs no more than the limit.
            pastLimit = rows.size() - i;
            break;
        }
        const std::size_t begin = labels.size();
        labels += '{';
        for (std::size_t k = 0; k < kCellLabels.size(); ++k) {
            if (k > 0) labels += ',';
            labels += kCellLabels[k];
            labels += "=\"";
            AppendLabelValue(labels, rows[i].cell(static_cast<int>(k)));
            labels += '"';
        }
        labels += '}';
        const Series row{begin, labels.size() - begin, rows[i].timeout};
        for (std::size_t slot = std::hash<std::string_view>()(labelsOf(row)) & mask;;
             slot = (slot + 1) & mask) {
            if (slots[slot] == 0) {
                series.push_back(row);
                slots[slot] = static_cast<std::uint32_t>(series.size());
                break;
            }
            Series& seen = series[slots[slot] - 1];
            if (labelsOf(seen) == labelsOf(row)) {
                // Fields korvat shows no column for, or bytes that display alike, differ; one
                // series per label set, and the freshest answer is the device's state.
                seen.timeout = std::max(seen.timeout, row.timeout);
                labels.resize(begin);
                ++sameLabels;
                break;
            }
        }
    }

    std::string out;
    out.reserve(labels.size() + series.size() * 40 + 1200);
    AppendFamily(out, "korvat_device_timeout_polls", "gauge",
                 "How many of the latest polls in a row missed the device's answer: 0 when it "
                 "answered the latest, down to -4 (korvat's Timeout column). One series per row "
                 "of the latest refresh, its cells as labels.");
    for (const Series& one : series) {
        out += "korvat_device_timeout_polls";
        out += labelsOf(one);
        out += ' ';
        AppendNumber(out, one.timeout);
        out += '\n';
    }
    AppendSingle(out, "korvat_devices", "gauge",
                 "Rows of the latest refresh: distinct answers heard in the last five polls.",
                 std::to_string(rows.size()));
    AppendFamily(out, "korvat_device_rows_left_out", "gauge",
                 "Rows of the latest refresh without a korvat_device_timeout_polls series of "
                 "their own: past the limit of " +
                     std::to_string(maxSeries) +
                     " series, or with the same labels as an earlier row.");
    out += "korvat_device_rows_left_out{reason=\"series_limit\"} ";
    AppendNumber(out, static_cast<long long>(pastLimit));
    out += "\nkorvat_device_rows_left_out{reason=\"same_labels\"} ";
    AppendNumber(out, static_cast<long long>(sameLabels));
    out += '\n';
    AppendSingle(out, "korvat_last_refresh_timestamp_seconds", "gauge",
                 "When the latest refresh was made, in seconds since the Unix epoch.",
                 SecondsSinceEpoch(report.time));
    AppendPollHealth(out, report.interfaces);
    return out;
}

std::string FormatCycleMetrics(const CycleCounts& counts, std::string_view version) {
    std::string out;
    AppendSingle(out, "korvat_polls_total", "counter",
                 "Polls begun since the start, those whose send failed included.",
                 std::to_string(counts.polls));
    AppendSingle(out, "korvat_poll_send_failures_total", "counter",
                 "Polls whose send failed since the start.", std::to_string(counts.failedSends));
    AppendSingle(out, "korvat_answers_dropped_total", "counter",
                 "Answers not stored since the start: past their sender's share of a poll or "
                 "the poll's limits.",
                 std::to_string(counts.droppedAnswers));
    AppendSingle(out, "korvat_metrics_server_restarts_total", "counter",
                 "Times the metrics server's process ended and another was started since the "
                 "start.",
                 std::to_string(counts.serverRestarts));
    AppendFamily(out, "korvat_scan_build_info", "gauge",
                 "The version of korvat-scan that serves these metrics; always 1.");
    out += "korvat_scan_build_info{version=\"";
    AppendLabelValue(out, version);
    out += "\"} 1\n";
    return out;
}

}  // namespace korvat::scan
