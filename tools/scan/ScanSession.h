#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/scan/ScanOptions.h"
#include "tools/scan/Scanner.h"

namespace korvat::scan {

// Where a session's text goes and how a report is written.
struct ScanOutput {
    std::function<std::string(const ScanReport&)> format;  // none: nothing printed per refresh
    std::function<void(std::string_view)> write;           // standard output, flushed at once
    std::function<void(std::string_view)> complain;        // standard error
};

// One run of korvat-scan: prints every refresh of the scanner and decides when the run ends
// and with which exit code - 0 after the last refresh asked for, 1 when the one poll of --once
// could not be sent. Any other failed send is reported and the polls go on.
class ScanSession {
public:
    using Finish = std::function<void(int exitCode)>;

    ScanSession(const ScanOptions& options, Scanner& scanner, ScanOutput output, Finish finish);

private:
    void refreshed(const ScanReport& report);
    void sendFailed(const std::string& message);
    void end(int exitCode);

    std::optional<int> limit_;
    bool once_;
    Scanner& scanner_;
    ScanOutput output_;
    Finish finish_;
    int printed_ = 0;
    bool ended_ = false;
};

// The writer the options and standard output call for: JSON lines, the terminal table, or tab
// lines in a pipe; none for --metrics in a pipe without --json.
std::function<std::string(const ScanReport&)> ChooseFormat(const ScanOptions& options,
                                                           bool toTerminal);

}  // namespace korvat::scan
