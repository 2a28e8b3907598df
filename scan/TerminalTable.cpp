#include "scan/TerminalTable.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "scan/CellText.h"

namespace korvat::scan {

namespace {

constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kClearLineEnd = "\x1b[K";
constexpr std::string_view kClearBelow = "\x1b[J";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kFaint = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kGap = "  ";
// Greys of the 256-colour palette for timeouts -1 to -4, fading towards the background.
constexpr std::array<std::string_view, 4> kGreys = {"\x1b[38;5;250m", "\x1b[38;5;246m",
                                                    "\x1b[38;5;242m", "\x1b[38;5;239m"};
// The top line, a blank line and the header row come before the rows.
constexpr int kLinesAboveRows = 3;

std::string_view DimmingFor(int timeout, TerminalStyle::Colour colour) {
    if (timeout >= 0 || colour == TerminalStyle::Colour::None) return {};
    if (colour == TerminalStyle::Colour::Basic) return kFaint;
    return kGreys[static_cast<std::size_t>(std::min(-timeout, 4) - 1)];
}

std::string LocalTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

// The top line's networks: the host and broadcast address of one, or each interface with its
// broadcast address; one that was not polled says why.
std::string NetworksText(const ScanReport& report, Charset charset) {
    const auto why = [charset](const InterfacePoll& network) {
        return "not polled: " + EscapedCellText(network.failure, charset);
    };
    if (report.interfaces.size() <= 1) {
        std::string text = "host " + EscapedCellText(report.host, charset) + "  broadcast " +
                           EscapedCellText(report.broadcast, charset);
        if (!report.interfaces.empty() && !report.interfaces.front().polled()) {
            text += "  " + why(report.interfaces.front());
        }
        return text;
    }
    std::string text;
    for (const InterfacePoll& network : report.interfaces) {
        if (!text.empty()) text += "  ";
        text += EscapedCellText(network.name, charset) + " ";
        text += network.polled() ? "broadcast " + EscapedCellText(network.broadcast, charset)
                                 : why(network);
    }
    return text;
}

// Where a cell's escaped text lies in the table's one buffer of cell texts, and the terminal
// cells it takes. One buffer for all the cells, rather than a string each, keeps a table of
// many rows from allocating for each of its cells.
struct Cell {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t columns = 0;
};
using Cells = std::array<Cell, DeviceColumnCount>;

// Adds escaped text to the buffer; `columns` is what it takes on the terminal.
Cell AddCell(std::string& texts, std::string_view escaped, std::size_t columns) {
    const std::size_t offset = texts.size();
    texts += escaped;
    return {offset, escaped.size(), columns};
}

// One redraw, line by line. Each line ends with a line break except one that fills the last
// line of the screen: that break would scroll the top line away, and each redraw would leave
// another copy of it above the screen.
class Redraw {
public:
    // `bytes`: about how long the redraw will be.
    Redraw(const TerminalStyle& style, std::size_t bytes) : style_(style), out_(kHome) {
        out_.reserve(bytes);
    }

    // Appends one line of escaped text, cut to the terminal's width, in the given look; a line
    // past the screen's last is left out.
    void line(std::string_view text, std::string_view look) {
        if (style_.height > 0 && lines_ >= style_.height) return;
        if (style_.width > 0) {
            text = text.substr(0, BytesWithinColumns(text, static_cast<std::size_t>(style_.width)));
        }
        out_ += look;
        out_ += text;
        if (!look.empty()) out_ += kReset;
        out_ += kClearLineEnd;
        if (++lines_ != style_.height) out_ += '\n';
    }

    std::string finish() {
        out_ += kClearBelow;
        return std::move(out_);
    }

private:
    const TerminalStyle& style_;
    std::string out_;
    int lines_ = 0;
};

// One row's line, into `text` (emptied first, so one string serves every row).
void RowText(std::string& text, std::string_view texts, const Cells& cells,
             const std::array<std::size_t, DeviceColumnCount>& widths) {
    text.clear();
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const Cell& cell = cells[column];
        const std::string_view cellText = texts.substr(cell.offset, cell.length);
        const std::size_t padding = widths[column] - cell.columns;
        if (column == TimeoutColumn) {
            text.append(padding, ' ');  // numbers align to the right
            text += cellText;
        } else {
            text += cellText;
            if (column + 1 < cells.size()) text.append(padding, ' ');
        }
        if (column + 1 < cells.size()) text += kGap;
    }
}

}  // namespace

TerminalStyle StyleOfStandardOutput(Charset charset) {
    TerminalStyle style;
    style.charset = charset;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        style.height = size.ws_row;
        style.width = size.ws_col;
    }
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    const std::string_view termName = term ? term : "";
    if ((noColour && *noColour) || termName.empty() || termName == "dumb" ||
        !::isatty(STDOUT_FILENO)) {
        return style;
    }
    const char* colourTerm = std::getenv("COLORTERM");
    style.colour = termName.find("256") != std::string_view::npos || (colourTerm && *colourTerm)
                       ? TerminalStyle::Colour::Greys
                       : TerminalStyle::Colour::Basic;
    return style;
}

std::string FormatTerminalTable(const ScanReport& report, const TerminalStyle& style) {
    std::string texts;
    Cells header;
    std::array<std::size_t, DeviceColumnCount> widths{};
    for (std::size_t column = 0; column < header.size(); ++column) {
        const std::string_view name = kDeviceColumnHeaders[column];
        header[column] = AddCell(texts, name, name.size());
        widths[column] = name.size();
    }

    std::size_t shown = report.devices.size();
    std::size_t hidden = 0;
    if (style.height > 0) {
        const std::size_t room =
            static_cast<std::size_t>(std::max(1, style.height - kLinesAboveRows));
        if (shown > room) {
            shown = room - 1;  // the last line says how many more there are
            hidden = report.devices.size() - shown;
        }
    }

    std::vector<Cells> rows(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const DeviceRow& device = report.devices[i];
        for (std::size_t column = 0; column < TimeoutColumn; ++column) {
            Cell& cell = rows[i][column];
            cell.offset = texts.size();
            cell.columns =
                AppendEscapedCellText(texts, device.cell(static_cast<int>(column)), style.charset);
            cell.length = texts.size() - cell.offset;
        }
        char timeout[8];
        const auto end = std::to_chars(timeout, timeout + sizeof timeout, int{device.timeout}).ptr;
        rows[i][TimeoutColumn] = AddCell(texts, std::string_view(timeout, end - timeout),
                                         static_cast<std::size_t>(end - timeout));
        for (std::size_t column = 0; column < rows[i].size(); ++column) {
            widths[column] = std::max(widths[column], rows[i][column].columns);
        }
    }

    Redraw redraw(style, texts.size() + shown * (kGap.size() * DeviceColumnCount + 32));
    redraw.line("korvat-scan  " + NetworksText(report, style.charset) + "  poll " +
                    std::to_string(report.poll) + "  " + LocalTime(report.time),
                {});
    redraw.line({}, {});
    std::string line;
    RowText(line, texts, header, widths);
    redraw.line(line, style.colour == TerminalStyle::Colour::None ? "" : kBold);
    for (std::size_t i = 0; i < shown; ++i) {
        RowText(line, texts, rows[i], widths);
        redraw.line(line, DimmingFor(report.devices[i].timeout, style.colour));
    }
    if (hidden > 0) {
        redraw.line(
            "... " + std::to_string(hidden) + " more rows (all of them with --json or in a pipe)",
            {});
    }
    return redraw.finish();
}

std::string_view AfterLastTable(std::string_view drawn) {
    if (drawn.empty() || drawn.ends_with(std::string("\n") + std::string(kClearBelow))) return {};
    return "\n";
}

}  // namespace korvat::scan
