#pragma once

#include <string>

#include "tools/scan/ScanReport.h"

namespace korvat::scan {

// How the terminal the table is drawn on is to be treated.
struct TerminalStyle {
    enum class Colour { None, Basic, Greys };  // Greys: 256 colours, a grey per timeout
    Colour colour = Colour::None;
    int height = 0;  // lines the terminal shows; 0: unknown, no row is left out
    int width = 0;   // columns of a line; 0: unknown, no line is cut
};

// The style for standard output: colour only on a terminal that has it and when NO_COLOR is
// unset or empty; the height from the terminal.
TerminalStyle StyleOfStandardOutput();

// One redraw of the whole table in place, as watch does: cursor home, a top line with the host
// and broadcast address, the poll number and the local time, the header row and the rows, each
// line cleared to its end, the rest of the screen cleared. Columns are as wide as their
// contents; rows of devices that missed polls are dimmed, the more the longer they are
// silent. Lines are cut at the terminal's width, so none wraps, and rows that do not fit below
// each other are summed up in one last line.
std::string FormatTerminalTable(const ScanReport& report, const TerminalStyle& style);

}  // namespace korvat::scan
