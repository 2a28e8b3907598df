#include "tools/scan/TerminalTable.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "tools/scan/CellText.h"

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

using Cells = std::array<std::string, DeviceColumnCount>;

// Appends one line of escaped text, cut to the terminal's width, in the given style.
void AppendLine(std::string& out, std::string_view text, std::string_view style, int width) {
    if (width > 0) {
        std::size_t columns = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80;
            if (startsCharacter && columns++ == static_cast<std::size_t>(width)) {
                text = text.substr(0, i);
                break;
            }
        }
    }
    out += style;
    out += text;
    if (!style.empty()) out += kReset;
    out += kClearLineEnd;
    out += '\n';
}

std::string RowText(const Cells& cells, const std::array<std::size_t, DeviceColumnCount>& widths) {
    std::string text;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const std::string& cell = cells[column];
        const std::size_t padding = widths[column] - DisplayColumns(cell);
        if (column == TimeoutColumn) {
            text.append(padding, ' ');  // numbers align to the right
            text += cell;
        } else {
            text += cell;
            if (column + 1 < cells.size()) text.append(padding, ' ');
        }
        if (column + 1 < cells.size()) text += kGap;
    }
    return text;
}

}  // namespace

TerminalStyle StyleOfStandardOutput() {
    TerminalStyle style;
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
    Cells header;
    std::array<std::size_t, DeviceColumnCount> widths{};
    for (std::size_t column = 0; column < header.size(); ++column) {
        header[column] = std::string(kDeviceColumnHeaders[column]);
        widths[column] = header[column].size();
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
        for (int column = 0; column < TimeoutColumn; ++column) {
            rows[i][static_cast<std::size_t>(column)] = EscapedCellText(device.cell(column));
        }
        rows[i][TimeoutColumn] = std::to_string(device.timeout);
        for (std::size_t column = 0; column < rows[i].size(); ++column) {
            widths[column] = std::max(widths[column], DisplayColumns(rows[i][column]));
        }
    }

    std::string out(kHome);
    AppendLine(out,
               "korvat-scan  host " + EscapedCellText(report.host) + "  broadcast " +
                   EscapedCellText(report.broadcast) + "  poll " + std::to_string(report.poll) +
                   "  " + LocalTime(report.time),
               {}, style.width);
    AppendLine(out, {}, {}, style.width);
    AppendLine(out, RowText(header, widths),
               style.colour == TerminalStyle::Colour::None ? "" : kBold, style.width);
    for (std::size_t i = 0; i < shown; ++i) {
        AppendLine(out, RowText(rows[i], widths),
                   DimmingFor(report.devices[i].timeout, style.colour), style.width);
    }
    if (hidden > 0) {
        AppendLine(
            out,
            "... " + std::to_string(hidden) + " more rows (all of them with --json or in a pipe)",
            {}, style.width);
    }
    out += kClearBelow;
    return out;
}

}  // namespace korvat::scan
