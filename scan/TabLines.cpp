#include "scan/TabLines.h"

#include "scan/CellText.h"

namespace korvat::scan {

std::string FormatTabLines(const ScanReport& report, Charset charset) {
    std::string text;
    for (const DeviceRow& device : report.devices) {
        for (int column = 0; column < TimeoutColumn; ++column) {
            AppendEscapedCellText(text, device.cell(column), charset);
            text += '\t';
        }
        text += std::to_string(device.timeout);
        text += '\n';
    }
    text += '\n';
    return text;
}

}  // namespace korvat::scan
