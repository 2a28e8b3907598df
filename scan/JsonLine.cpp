#include "scan/JsonLine.h"

#include <array>
#include <ctime>
#include <string_view>

#include "scan/CellText.h"

namespace korvat::scan {

namespace {
// The keys of a device's cells, in the table's column order.
constexpr std::array<std::string_view, TimeoutColumn> kCellKeys = {"remote_ip", "local_ip", "name",
                                                                   "mac", "version"};
}  // namespace

std::string IsoUtcTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(time));
    const auto milliseconds =
        duration_cast<std::chrono::milliseconds>(time - floor<std::chrono::seconds>(time)).count();
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds));
    return std::string(text, length) + fraction;
}

std::string FormatJsonLine(const ScanReport& report, Charset charset) {
    std::string line =
        "{\"poll\":" + std::to_string(report.poll) + ",\"time\":\"" + IsoUtcTime(report.time) +
        "\",\"host\":" + JsonStringLiteral(report.host, charset) +
        ",\"broadcast\":" + JsonStringLiteral(report.broadcast, charset) + ",\"interfaces\":[";
    for (std::size_t i = 0; i < report.interfaces.size(); ++i) {
        const InterfacePoll& network = report.interfaces[i];
        line += i == 0 ? "{\"interface\":" : ",{\"interface\":";
        AppendJsonStringLiteral(line, network.name, charset);
        line += ",\"host\":";
        AppendJsonStringLiteral(line, network.host, charset);
        line += ",\"broadcast\":";
        AppendJsonStringLiteral(line, network.broadcast, charset);
        line += network.polled() ? ",\"polled\":true,\"reason\":" : ",\"polled\":false,\"reason\":";
        AppendJsonStringLiteral(line, network.failure, charset);
        line += '}';
    }
    line += "],\"devices\":[";
    for (std::size_t i = 0; i < report.devices.size(); ++i) {
        const DeviceRow& device = report.devices[i];
        line += i == 0 ? "{" : ",{";
        for (std::size_t k = 0; k < kCellKeys.size(); ++k) {
            line += '"';
            line += kCellKeys[k];
            line += "\":";
            AppendJsonStringLiteral(line, device.cell(static_cast<int>(k)), charset);
            line += ',';
        }
        line += "\"timeout\":";
        line += std::to_string(device.timeout);
        line += '}';
    }
    line += "]}\n";
    return line;
}

}  // namespace korvat::scan
