#include "tools/scan/ScanSession.h"

#include "tools/scan/JsonLine.h"
#include "tools/scan/TabLines.h"
#include "tools/scan/TerminalTable.h"

namespace korvat::scan {

ScanSession::ScanSession(const ScanOptions& options, Scanner& scanner, ScanOutput output,
                         Finish finish)
    : limit_(options.refreshLimit()),
      once_(options.once),
      scanner_(scanner),
      output_(std::move(output)),
      finish_(std::move(finish)) {
    scanner_.onRefresh([this](const ScanReport& report) { refreshed(report); });
    scanner_.onSendFailure([this](int, const std::string& message) { sendFailed(message); });
}

void ScanSession::refreshed(const ScanReport& report) {
    if (ended_) return;
    if (output_.format) output_.write(output_.format(report));
    if (limit_ && ++printed_ >= *limit_) end(0);
}

void ScanSession::sendFailed(const std::string& message) {
    if (ended_) return;
    output_.complain("korvat-scan: " + message + "\n");
    if (once_) end(1);
}

void ScanSession::end(int exitCode) {
    ended_ = true;
    scanner_.stop();
    finish_(exitCode);
}

std::function<std::string(const ScanReport&)> ChooseFormat(const ScanOptions& options,
                                                           bool toTerminal) {
    if (options.json) return FormatJsonLine;
    // An agent serving metrics keeps its log quiet: nothing per refresh unless asked.
    if (!toTerminal && options.metrics) return {};
    if (!toTerminal) return FormatTabLines;
    // Asked afresh for every table, so a resized terminal is filled as it now is.
    return [](const ScanReport& report) {
        return FormatTerminalTable(report, StyleOfStandardOutput());
    };
}

}  // namespace korvat::scan
