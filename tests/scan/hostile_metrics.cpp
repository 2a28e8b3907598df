// Prints the metrics page of a refresh whose devices send everything a label value must
// survive, for promtool to judge (check-metrics-promtool).
#include <cstdio>
#include <string>
#include <vector>

#include "scan/MetricsText.h"

using namespace std::string_literals;

int main() {
    const std::vector<std::string> hostile = {
        "say \"hi\"",
        "C:\\dev\\",
        "\\\"",
        "a\nb\r",
        "\t\x1b[31m\x7f",
        "a\0b"s,
        "\x1b]0;pwned\x07",
        "\xc2\x9b"
        "6n",
        "caf\xe9",
        "\x9b"
        "6n\xff",
        "\xc0\xaf",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "ok\xe2\x82",
        "\xef\xbf\xbe",
        "K\xc3\xb6rvat \xf0\x9f\x93\xb7",
        "}{=\",",
        "",
        std::string(300, '\\'),
    };
    korvat::scan::ScanReport report;
    report.time = std::chrono::system_clock::now();
    korvat::Timeout timeout = 0;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const std::string& text = hostile[i];
        const std::string address = "10.0.0." + std::to_string(i + 1);
        report.devices.push_back({{address, text, text, text, text}, timeout});
        // A second row with the same labels, which must not become a second sample.
        report.devices.push_back({{address, text, text, text, text}, -4});
        timeout = static_cast<korvat::Timeout>(timeout == -4 ? 0 : timeout - 1);
    }
    const std::string page = korvat::scan::FormatDeviceMetrics(report) +
                             korvat::scan::FormatCycleMetrics({7, 1, 123}, "0.1.0");
    std::fwrite(page.data(), 1, page.size(), stdout);
    return 0;
}
