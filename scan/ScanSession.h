#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scan/CellText.h"
#include "scan/ScanOptions.h"
#include "scan/Scanner.h"

namespace korvat::scan {

// What became of a text written to standard output.
enum class WriteResult {
    Written,
    ReaderGone,  // nobody reads any more (a pipe's reader has ended)
    Failed,      // any other error; the writer has said which
};

// Where a session's text goes and how a report is written.
struct ScanOutput {
    std::function<std::string(const ScanReport&)> format;  // none: nothing printed per refresh
    std::function<WriteResult(std::string_view)> write;    // standard output, all of it at once
    std::function<void(std::string_view)> complain;        // standard error
    // Whether the output is drawn again on request (the terminal table, on a resize): only then
    // is the last report kept for it.
    bool redraws = false;
};

// One run of korvat-scan: prints every refresh of the scanner and decides when the run ends
// and with which exit code - 0 after the last refresh asked for or when the reader of its
// output has gone, 1 when a poll of a run with an end (--once, --polls) could not be sent or
// the output could not be written. Without an end a failed send is reported and the polls go
// on.
class ScanSession {
public:
    using Finish = std::function<void(int exitCode)>;

    ScanSession(const ScanOptions& options, Scanner& scanner, ScanOutput output, Finish finish);

    // Nobody reads standard output any more: the run ends at once with 0, no further poll.
    void readerGone();
    // Writes the last report again, as the format now gives it (the terminal's new size), when
    // the output redraws.
    void redraw();

private:
    void refreshed(const ScanReport& report);
    void sendFailed(const std::string& message);
    // Writes a report; false when the run has ended because it could not be.
    bool show(const ScanReport& report);
    void end(int exitCode);

    std::optional<int> limit_;
    Scanner& scanner_;
    ScanOutput output_;
    Finish finish_;
    std::optional<ScanReport> shown_;
    int printed_ = 0;
    bool ended_ = false;
};

// The writer the options and standard output call for: JSON lines, the terminal table, or tab
// lines in a pipe, in the character set the locale gives; none for --metrics in a pipe without
// --json.
std::function<std::string(const ScanReport&)> ChooseFormat(const ScanOptions& options,
                                                           bool toTerminal,
                                                           Charset charset = Charset::Utf8);

}  // namespace korvat::scan
