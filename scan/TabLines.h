#pragma once

#include <string>

#include "scan/CellText.h"
#include "scan/ScanReport.h"

namespace korvat::scan {

// For pipes and scripts: one line per row, the six cells separated by tabs (fields escaped,
// so a field never holds a tab or a line break), then one empty line.
std::string FormatTabLines(const ScanReport& report, Charset charset = Charset::Utf8);

}  // namespace korvat::scan
