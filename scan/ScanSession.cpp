#include "scan/ScanSession.h"

#include "scan/JsonLine.h"
#include "scan/TabLines.h"
#include "scan/TerminalTable.h"

namespace korvat::scan {

ScanSession::ScanSession(const ScanOptions& options, Scanner& scanner, ScanOutput output,
                         Finish finish)
    : limit_(options.refreshLimit()),
      scanner_(scanner),
      output_(std::move(output)),
      finish_(std::move(finish)) {
    scanner_.onRefresh([this](const ScanReport& report) { refreshed(report); });
    scanner_.onSendFailure([this](int, const std::string& message) { sendFailed(message); });
}

void ScanSession::refreshed(const ScanReport& report) {
    if (ended_ || !show(report)) return;
    if (output_.redraws) shown_ = report;
    if (limit_ && ++printed_ >= *limit_) end(0);
}

void ScanSession::redraw() {
    if (!ended_ && shown_) show(*shown_);
}

bool ScanSession::show(const ScanReport& report) {
    if (!output_.format) return true;
    switch (output_.write(output_.format(report))) {
        case WriteResult::Written:
            return true;
        case WriteResult::ReaderGone:
            end(0);
            return false;
        case WriteResult::Failed:
            end(1);
            return false;
    }
    return false;
}

void ScanSession::readerGone() {
    if (!ended_) end(0);
}

void ScanSession::sendFailed(const std::string& message) {
    if (ended_) return;
    output_.complain("korvat-scan: " + message + "\n");
    // A run that was asked for a number of tables would never get them all.
    if (limit_) end(1);
}

void ScanSession::end(int exitCode) {
    ended_ = true;
    scanner_.stop();
    finish_(exitCode);
}

std::function<std::string(const ScanReport&)> ChooseFormat(const ScanOptions& options,
                                                           bool toTerminal, Charset charset) {
    if (options.json) {
        return [charset](const ScanReport& report) { return FormatJsonLine(report, charset); };
    }
    // An agent serving metrics keeps its log quiet: nothing per refresh unless asked.
    if (!toTerminal && options.metrics) return {};
    if (!toTerminal) {
        return [charset](const ScanReport& report) { return FormatTabLines(report, charset); };
    }
    // Asked afresh for every table, so a resized terminal is filled as it now is.
    return [charset](const ScanReport& report) {
        return FormatTerminalTable(report, StyleOfStandardOutput(charset));
    };
}

}  // namespace korvat::scan
