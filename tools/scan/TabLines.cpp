#include "tools/scan/TabLines.h"

#include "tools/scan/CellText.h"

namespace korvat::scan {

std::string FormatTabLines(const ScanReport& report) {
    std::string text;
    for (const ScannedDevice& device : report.devices) {
        for (const std::string& cell : device.cells) {
            text += EscapedCellText(cell);
            text += '\t';
        }
        text += std::to_string(device.timeout);
        text += '\n';
    }
    text += '\n';
    return text;
}

}  // namespace korvat::scan
