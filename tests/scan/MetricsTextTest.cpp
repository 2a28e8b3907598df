#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

#include "scan/CellText.h"
#include "scan/MetricsText.h"
#include "support/NamedCase.h"

namespace korvat::scan {
namespace {

using korvat::testing::PrintTo;
using namespace std::chrono;

// Returned by value, so a test can change its copy without touching the others. The interfaces are
// left unset, which is why the page made from it has no per-network metrics and can serve as the
// common prefix of a page that has them.
ScanReport Report() {
    ScanReport report;
    report.poll = 3;
    // 2026-12-15 10:51:23.042 UTC
    report.time = system_clock::time_point(seconds(1797331883)) + 42ms;
    // Cells come in the order remote address, local address, name, MAC, version, followed by the
    // timeout. The rows cover a plain device, one whose two addresses differ, one with empty cells
    // at the lowest timeout, and one full of bytes that need escaping.
    report.devices = {
        {{"10.77.5.2", "10.77.5.2", "lobby-cam", "02:00:00:00:10:01", "2.4.1"}, 0},
        {{"10.77.5.10", "192.168.50.20", "gw", "02:00:00:00:10:03", "3.0"}, -2},
        {{"10.77.5.11", "", "short", "", ""}, -4},
        {{"10.77.5.12", "\x1b[2J", "say \"hi\"\n", "C:\\dev", "\xff"}, 0},
    };
    return report;
}

TEST(DeviceMetrics, EveryRowIsASeriesWithItsCellsAsLabelsAndItsTimeoutAsValue) {
    // The whole page is compared, so the order of metrics, rows and labels counts too, and empty
    // cells must keep their label. Device text is escaped twice: ESC becomes \x1b as cell text,
    // then its backslash is doubled for the label. The one backslash of C:\dev thus ends as four
    // on the page, written as eight in the literal. The lone byte 0xff is read as Latin-1 and
    // comes out as the UTF-8 pair c3 bf.
    EXPECT_EQ(
        FormatDeviceMetrics(Report()),
        "# HELP korvat_device_timeout_polls How many of the latest polls in a row missed the "
        "device's answer: 0 when it answered the latest, down to -4 (korvat's Timeout column). "
        "One series per row of the latest refresh, its cells as labels.\n"
        "# TYPE korvat_device_timeout_polls gauge\n"
        "korvat_device_timeout_polls{remote_ip=\"10.77.5.2\",local_ip=\"10.77.5.2\","
        "name=\"lobby-cam\",mac=\"02:00:00:00:10:01\",version=\"2.4.1\"} 0\n"
        "korvat_device_timeout_polls{remote_ip=\"10.77.5.10\",local_ip=\"192.168.50.20\","
        "name=\"gw\",mac=\"02:00:00:00:10:03\",version=\"3.0\"} -2\n"
        "korvat_device_timeout_polls{remote_ip=\"10.77.5.11\",local_ip=\"\",name=\"short\","
        "mac=\"\",version=\"\"} -4\n"
        "korvat_device_timeout_polls{remote_ip=\"10.77.5.12\",local_ip=\"\\\\x1b[2J\","
        "name=\"say \\\"hi\\\"\\\\x0a\",mac=\"C:\\\\\\\\dev\",version=\"\xc3\xbf\"} 0\n"
        "# HELP korvat_devices Rows of the latest refresh: distinct answers heard in the last "
        "five polls.\n"
        "# TYPE korvat_devices gauge\n"
        "korvat_devices 4\n"
        "# HELP korvat_device_rows_left_out Rows of the latest refresh without a "
        "korvat_device_timeout_polls series of their own: past the limit of 10000 series, or "
        "with the same labels as an earlier row.\n"
        "# TYPE korvat_device_rows_left_out gauge\n"
        "korvat_device_rows_left_out{reason=\"series_limit\"} 0\n"
        "korvat_device_rows_left_out{reason=\"same_labels\"} 0\n"
        "# HELP korvat_last_refresh_timestamp_seconds When the latest refresh was made, in "
        "seconds since the Unix epoch.\n"
        "# TYPE korvat_last_refresh_timestamp_seconds gauge\n"
        "korvat_last_refresh_timestamp_seconds 1797331883.042\n");
}

// Per network: whether its latest poll went out, to which broadcast address, and when one last
// did - 0 for a network never polled since the start.
TEST(DeviceMetrics, EveryNetworkHasItsPollSuccessAndWhenItWasLastPolled) {
    ScanReport report = Report();
    // The quote in the third name checks that interface names are escaped like device cells. That
    // network has no broadcast address, and its label must still be there, empty.
    report.interfaces = {InterfacePoll::Sent("vlan10", "10.77.5.1", "10.77.5.255"),
                         InterfacePoll::Sent("vlan20", "10.20.0.1", "10.20.0.255"),
                         InterfacePoll::NotSent("vl\"30", "no interface named 'vl\"30'")};
    // One second before the report's 1797331883.042 gives 1797331882.042; the milliseconds must
    // survive the subtraction and the printing.
    report.interfaces[0].lastSent = report.time - 1s;
    // A failure text alone turns the success value to 0, while the broadcast label stays. The time
    // of the last successful send is kept apart from it: 8 s earlier, 1797331875.042, is still
    // reported although the latest poll failed.
    report.interfaces[1].failure = "interface 'vlan20' is down";
    report.interfaces[1].lastSent = report.time - 8s;
    const std::string page = FormatDeviceMetrics(report);
    // The network metrics must follow the device page without changing it. The substr below cuts
    // at the length of that page, so its result has a meaning only when this prefix holds.
    EXPECT_TRUE(page.starts_with(FormatDeviceMetrics(Report()))) << page;
    EXPECT_EQ(page.substr(FormatDeviceMetrics(Report()).size()),
              "# HELP korvat_poll_success Whether the latest poll was sent on the interface to "
              "its broadcast address: 1 when it was, 0 when not (no IPv4 address, down, gone, or "
              "the send failed).\n"
              "# TYPE korvat_poll_success gauge\n"
              "korvat_poll_success{interface=\"vlan10\",broadcast=\"10.77.5.255\"} 1\n"
              "korvat_poll_success{interface=\"vlan20\",broadcast=\"10.20.0.255\"} 0\n"
              "korvat_poll_success{interface=\"vl\\\"30\",broadcast=\"\"} 0\n"
              "# HELP korvat_last_poll_success_timestamp_seconds When a poll was last sent on the "
              "interface, in seconds since the Unix epoch; 0 when none has been since the "
              "start.\n"
              "# TYPE korvat_last_poll_success_timestamp_seconds gauge\n"
              "korvat_last_poll_success_timestamp_seconds{interface=\"vlan10\"} 1797331882.042\n"
              "korvat_last_poll_success_timestamp_seconds{interface=\"vlan20\"} 1797331875.042\n"
              "korvat_last_poll_success_timestamp_seconds{interface=\"vl\\\"30\"} 0\n");
}

TEST(CycleMetrics, CountersAndTheBuildInformation) {
    EXPECT_EQ(
        FormatCycleMetrics(
            {.polls = 12, .failedSends = 2, .droppedAnswers = 5'000'000'000, .serverRestarts = 3},
            "0.1.0"),
        "# HELP korvat_polls_total Polls begun since the start, those whose send failed "
        "included.\n"
        "# TYPE korvat_polls_total counter\n"
        "korvat_polls_total 12\n"
        "# HELP korvat_poll_send_failures_total Polls whose send failed since the start.\n"
        "# TYPE korvat_poll_send_failures_total counter\n"
        "korvat_poll_send_failures_total 2\n"
        "# HELP korvat_answers_dropped_total Answers not stored since the start: past "
        "their sender's share of a poll or the poll's limits.\n"
        "# TYPE korvat_answers_dropped_total counter\n"
        "korvat_answers_dropped_total 5000000000\n"
        "# HELP korvat_metrics_server_restarts_total Times the metrics server's process "
        "ended and another was started since the start.\n"
        "# TYPE korvat_metrics_server_restarts_total counter\n"
        "korvat_metrics_server_restarts_total 3\n"
        "# HELP korvat_scan_build_info The version of korvat-scan that serves these "
        "metrics; always 1.\n"
        "# TYPE korvat_scan_build_info gauge\n"
        "korvat_scan_build_info{version=\"0.1.0\"} 1\n");
}

// The series lines of a page, and its left-out counts.
std::vector<std::string> SeriesLines(const std::string& page) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // The leading line feed and the opening brace keep HELP and TYPE lines out, which have the
    // same metric name but no brace after it. A series on the very first line of a page would not
    // be found, as no line feed comes before it.
    while ((at = page.find("\nkorvat_device_timeout_polls{", at)) != std::string::npos) {
        const std::size_t end = page.find('\n', at + 1);
        lines.push_back(page.substr(at + 1, end - at - 1));
        // Resume on the line feed that ends this series, not after it: the same byte is the one
        // that the search for the next series has to match.
        at = end;
    }
    return lines;
}

bool Has(const std::string& page, const std::string& line) {
    // With a line feed on both sides a line matches only as a whole: "korvat_devices 5" is not
    // found in "korvat_devices 50". The first line of a page has no line feed before it and cannot
    // match.
    return page.find("\n" + line + "\n") != std::string::npos;
}

DeviceRow Row(const char* remote, const char* name, Timeout timeout) {
    // Local address, MAC and version are fixed by the remote address or constant, so two rows with
    // equal address and name have the same labels, whatever their timeouts.
    return {{remote, remote, name, "02:00:00:00:00:01", "1.0"}, timeout};
}

std::string Labels(const char* remote, const char* name) {
    // Must agree with the constants in Row. The name goes in unescaped, so pass it as it should
    // appear on the page: "\xc3\xbf" for a device that sent "\xff".
    return std::string("{remote_ip=\"") + remote + "\",local_ip=\"" + remote + "\",name=\"" + name +
           "\",mac=\"02:00:00:00:00:01\",version=\"1.0\"}";
}

TEST(DeviceMetrics, PastTheSeriesLimitRowsAreCountedNotExported) {
    ScanReport report = Report();
    // With a limit of 3 the first three rows are exported in report order and 5 - 3 = 2 are
    // counted as left out. Rows are not chosen by freshness: "b" at -1 stays while "d" at 0 goes.
    report.devices = {Row("10.0.0.1", "a", 0), Row("10.0.0.2", "b", -1), Row("10.0.0.3", "c", 0),
                      Row("10.0.0.4", "d", 0), Row("10.0.0.5", "e", -3)};
    const std::string page = FormatDeviceMetrics(report, 3);
    EXPECT_EQ(
        SeriesLines(page),
        (std::vector<std::string>{"korvat_device_timeout_polls" + Labels("10.0.0.1", "a") + " 0",
                                  "korvat_device_timeout_polls" + Labels("10.0.0.2", "b") + " -1",
                                  "korvat_device_timeout_polls" + Labels("10.0.0.3", "c") + " 0"}));
    // The device count covers the rows left out as well, so it does not shrink with the limit.
    EXPECT_TRUE(Has(page, "korvat_devices 5"));
    EXPECT_TRUE(Has(page, "korvat_device_rows_left_out{reason=\"series_limit\"} 2"));
    EXPECT_TRUE(Has(page, "korvat_device_rows_left_out{reason=\"same_labels\"} 0"));
    // The help text must name the limit in force, here 3, and not the default of 10000.
    EXPECT_NE(page.find("past the limit of 3 series"), std::string::npos);
}

// Two answers that differ only where korvat shows no column, or in bytes that display alike,
// would be two samples of one series, which Prometheus refuses; the fresher one stands.
TEST(DeviceMetrics, RowsWithTheSameLabelsShareOneSeriesWithTheFreshestTimeout) {
    ScanReport report = Report();
    // The freshest of "a" is its middle row and that of the second pair its first, so taking
    // simply the first or the last row would fail. "\xff" is not UTF-8 and is shown as Latin-1,
    // which gives the same label as "\xc3\xbf". Five rows become two series: 2 + 1 = 3 left out.
    report.devices = {Row("10.0.0.1", "a", -3), Row("10.0.0.1", "a", 0), Row("10.0.0.1", "a", -1),
                      Row("10.0.0.2", "\xff", -2), Row("10.0.0.2", "\xc3\xbf", -4)};
    const std::string page = FormatDeviceMetrics(report);
    EXPECT_EQ(SeriesLines(page),
              (std::vector<std::string>{
                  "korvat_device_timeout_polls" + Labels("10.0.0.1", "a") + " 0",
                  "korvat_device_timeout_polls" + Labels("10.0.0.2", "\xc3\xbf") + " -2"}));
    EXPECT_TRUE(Has(page, "korvat_devices 5"));
    EXPECT_TRUE(Has(page, "korvat_device_rows_left_out{reason=\"series_limit\"} 0"));
    EXPECT_TRUE(Has(page, "korvat_device_rows_left_out{reason=\"same_labels\"} 3"));
}

TEST(DeviceMetrics, AnEmptyRefreshHasNoSeries) {
    ScanReport report = Report();
    // Without devices the count must still be written, as 0, rather than be missing from the page.
    report.devices.clear();
    const std::string page = FormatDeviceMetrics(report);
    EXPECT_TRUE(SeriesLines(page).empty());
    EXPECT_TRUE(Has(page, "korvat_devices 0"));
}

struct LabelCase {
    const char* name;
    // A std::string and not a C string, because the Nul case has a zero byte in its middle.
    std::string bytes;
    std::string label;  // as written between the quotes
};

class MetricsLabelValue : public ::testing::TestWithParam<LabelCase> {};

// What Prometheus reads back from a label value in the text format.
std::string Unescaped(const std::string& label) {
    // Takes off the label's layer of escaping and no more: two backslashes and x0a become the text
    // \x0a, not a line feed. What remains is the cell text.
    std::string text;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '\\') {
            text += label[i];
            continue;
        }
        // Using at() makes a backslash at the very end throw and fail the test, where operator[]
        // would quietly hand back the terminating zero.
        const char next = label.at(++i);
        text += next == 'n' ? '\n' : next;
    }
    return text;
}

bool IsValidUtf8ForQt(const std::string& text) {
    // QString::fromUtf8 puts a replacement character in place of invalid bytes, so the text
    // survives the way there and back unchanged only if it was valid UTF-8.
    return QString::fromUtf8(text).toUtf8() == QByteArray::fromStdString(text);
}

TEST_P(MetricsLabelValue, IsTheTabSeparatedCellEscapedForTheFormat) {
    std::string label;
    // The value is appended to what the string holds already, so the test starts from an empty
    // one.
    AppendLabelValue(label, GetParam().bytes);
    EXPECT_EQ(label, GetParam().label);
    // Prometheus reads the text korvat-scan prints in tab-separated lines, as valid UTF-8,
    // and nothing in it ends the quotes or the line.
    EXPECT_EQ(Unescaped(label), EscapedCellText(GetParam().bytes));
    EXPECT_TRUE(IsValidUtf8ForQt(label));
    EXPECT_EQ(label.find('\n'), std::string::npos);
    // A quote is escaped when an odd number of backslashes stands right before it, since pairs of
    // them stand for themselves. The bytes \" become five backslashes and a quote: two pairs for
    // the backslash, one for the quote. Four would let the quote end the label.
    for (std::size_t at = label.find('"'); at != std::string::npos; at = label.find('"', at + 1)) {
        std::size_t backslashes = 0;
        // The bound keeps the index from going below zero when the quote is the first character.
        while (backslashes < at && label[at - 1 - backslashes] == '\\')
            ++backslashes;
        EXPECT_EQ(backslashes % 2, 1u) << "an unescaped quote at " << at;
    }
}

using namespace std::string_literals;

// Input that is not valid UTF-8 as a whole is read as Latin-1: a cut sequence e2 82 after "ok"
// gives c3 a2 for the first byte, and \x82 for the second, a C1 control. Controls from 0x80 to
// 0x9f are escaped in either encoding, while 0xa0 is kept. Noncharacters are valid UTF-8 yet
// escaped by code point. Literals are split before "6n" because a hex escape would otherwise take
// the 6 as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsLabelValue,
    ::testing::Values(LabelCase{"Plain", "lobby-cam 2.4.1", "lobby-cam 2.4.1"},
                      LabelCase{"Empty", "", ""},
                      LabelCase{"Quotes", "say \"hi\"", "say \\\"hi\\\""},
                      LabelCase{"Backslash", "C:\\dev\\", "C:\\\\\\\\dev\\\\\\\\"},
                      LabelCase{"BackslashBeforeQuote", "\\\"", "\\\\\\\\\\\""},
                      LabelCase{"LineFeedAndCarriageReturn", "a\nb\r", "a\\\\x0ab\\\\x0d"},
                      LabelCase{"TabEscDel", "\t\x1b[31m\x7f", "\\\\x09\\\\x1b[31m\\\\x7f"},
                      LabelCase{"Nul", "a\0b"s, "a\\\\x00b"},
                      LabelCase{"Utf8", "K\xc3\xb6rvat \xe2\x82\xac \xf0\x9f\x93\xb7",
                                "K\xc3\xb6rvat \xe2\x82\xac \xf0\x9f\x93\xb7"},
                      LabelCase{"Utf8C1Control",
                                "\xc2\x9b"
                                "6n\xc2\xa0",
                                "\\\\x9b6n\xc2\xa0"},
                      LabelCase{"Latin1WhenNotUtf8", "caf\xe9", "caf\xc3\xa9"},
                      LabelCase{"Latin1C1Control",
                                "\x9b"
                                "6n\xff",
                                "\\\\x9b6n\xc3\xbf"},
                      LabelCase{"OverlongSlashIsLatin1", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
                      LabelCase{"SurrogateIsLatin1", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\\\\x80"},
                      LabelCase{"PastU10FFFFIsLatin1", "\xf4\x90\x80\x80",
                                "\xc3\xb4\\\\x90\\\\x80\\\\x80"},
                      LabelCase{"CutSequenceIsLatin1", "ok\xe2\x82", "ok\xc3\xa2\\\\x82"},
                      LabelCase{"LastCodePoint", "\xf4\x8f\xbf\xbf", R"(\\U0010ffff)"},
                      LabelCase{"Noncharacter", "\xef\xbf\xbe", R"(\\ufffe)"},
                      LabelCase{"QuoteInLatin1", "\"\xe9\"", "\\\"\xc3\xa9\\\""}),
    korvat::testing::kCaseName);

}  // namespace
}  // namespace korvat::scan
