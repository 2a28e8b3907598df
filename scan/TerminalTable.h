#pragma once

#include <string>
#include <string_view>

#include "scan/CellText.h"
#include "scan/ScanReport.h"

namespace korvat::scan {

// How the terminal the table is drawn on is to be treated.
struct TerminalStyle {
    enum class Colour { None, Basic, Greys };  // Greys: 256 colours, a grey per timeout
    Colour colour = Colour::None;
    int height = 0;  // lines the terminal shows; 0: unknown, no row is left out
    int width = 0;   // columns of a line; 0: unknown, no line is cut
    Charset charset = Charset::Utf8;
};

// The style for standard output: colour only on a terminal that has it and when NO_COLOR is
// unset or empty; the height and width from the terminal.
TerminalStyle StyleOfStandardOutput(Charset charset);

// One redraw of the whole table in place, as watch does: cursor home, a top line with the host
// and broadcast address, the poll number and the local time, the header row and the rows, each
// line cleared to its end, the rest of the screen cleared. Columns are as wide as their
// contents, measured in terminal cells; rows of devices that missed polls are dimmed, the more
// the longer they are silent. Lines are cut at the terminal's width, so none wraps, and rows
// that do not fit below each other are summed up in one last line. The redraw never takes
// more lines than the terminal has, so the top line stays on the screen: a last line that
// fills the screen gets no line break.
std::string FormatTerminalTable(const ScanReport& report, const TerminalStyle& style);

// What to write once the last table is drawn, so that whatever follows (the shell's prompt)
// starts on a line of its own: a line break after a table that filled the screen, else nothing.
std::string_view AfterLastTable(std::string_view drawn);

}  // namespace korvat::scan
