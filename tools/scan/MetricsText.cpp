#include "tools/scan/MetricsText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace korvat::scan {

namespace {

// The label names of a device's cells, in the table's column order (as in the JSON lines).
constexpr std::array<std::string_view, TimeoutColumn> kCellLabels = {"remote_ip", "local_ip",
                                                                     "name", "mac", "version"};

// Length of the UTF-8 sequence starting at `at`, or 0 when it is not one. Overlong forms,
// surrogates and code points past U+10FFFF are not, as korvat's display text holds.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the first continuation byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
    }
    return length;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void AppendControlCode(std::string& out, unsigned code) {
    static constexpr char kHex[] = "0123456789abcdef";
    // \xNN as the tab-separated lines show it, its backslash escaped for the format.
    out += "\\\\x";
    out += kHex[code >> 4];
    out += kHex[code & 0xf];
}

// One character below U+0100 (ASCII, or a Latin-1 byte of text that is not UTF-8).
void AppendSmall(std::string& out, unsigned code) {
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
        AppendControlCode(out, code);
    } else if (code == '\\') {
        out += "\\\\\\\\";  // the shown \\, each backslash escaped again
    } else if (code == '"') {
        out += "\\\"";
    } else if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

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

std::string SecondsSinceEpoch(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const long long milliseconds =
        duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", milliseconds / 1000, milliseconds % 1000);
    return text;
}

}  // namespace

void AppendLabelValue(std::string& out, std::string_view bytes) {
    if (!IsUtf8(bytes)) {
        for (const char byte : bytes)
            AppendSmall(out, static_cast<unsigned char>(byte));
        return;
    }
    // Runs of bytes that stay as they are go in one piece: most fields are plain text.
    std::size_t run = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(bytes, at);
        const bool c1 =
            length == 2 && byte == 0xc2 && static_cast<unsigned char>(bytes[at + 1]) <= 0x9f;
        if (length > 1 && !c1) {
            at += length;
            continue;
        }
        out.append(bytes.substr(run, at - run));
        if (c1) {
            AppendControlCode(out, static_cast<unsigned char>(bytes[at + 1]));
        } else {
            AppendSmall(out, byte);
        }
        at += length;
        run = at;
    }
    out.append(bytes.substr(run));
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
    AppendFamily(out, "korvat_devices", "gauge",
                 "Rows of the latest refresh: distinct answers heard in the last five polls.");
    out += "korvat_devices ";
    AppendNumber(out, static_cast<long long>(rows.size()));
    out += '\n';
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
    AppendFamily(out, "korvat_last_refresh_timestamp_seconds", "gauge",
                 "When the latest refresh was made, in seconds since the Unix epoch.");
    out += "korvat_last_refresh_timestamp_seconds ";
    out += SecondsSinceEpoch(report.time);
    out += '\n';
    return out;
}

std::string FormatCycleMetrics(const CycleCounts& counts, std::string_view version) {
    std::string out;
    AppendFamily(out, "korvat_polls_total", "counter",
                 "Polls begun since the start, those whose send failed included.");
    out += "korvat_polls_total ";
    AppendNumber(out, counts.polls);
    out += '\n';
    AppendFamily(out, "korvat_poll_send_failures_total", "counter",
                 "Polls whose send failed since the start.");
    out += "korvat_poll_send_failures_total ";
    AppendNumber(out, counts.failedSends);
    out += '\n';
    AppendFamily(out, "korvat_answers_dropped_total", "counter",
                 "Answers not stored since the start: past their sender's share of a poll or "
                 "the poll's limits.");
    out += "korvat_answers_dropped_total ";
    out += std::to_string(counts.droppedAnswers);
    out += '\n';
    AppendFamily(out, "korvat_scan_build_info", "gauge",
                 "The version of korvat-scan that serves these metrics; always 1.");
    out += "korvat_scan_build_info{version=\"";
    AppendLabelValue(out, version);
    out += "\"} 1\n";
    return out;
}

}  // namespace korvat::scan
