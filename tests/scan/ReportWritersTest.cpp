#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <regex>
#include <string>

#include "support/NamedCase.h"
#include "tools/scan/JsonLine.h"
#include "tools/scan/TabLines.h"
#include "tools/scan/TerminalTable.h"

namespace korvat::scan {
namespace {

using korvat::testing::PrintTo;
using namespace std::chrono;

// 2026-12-15 10:51:23.042 UTC
const system_clock::time_point kTime = system_clock::time_point(seconds(1797331883)) + 42ms;

ScanReport Report() {
    ScanReport report;
    report.poll = 3;
    report.time = kTime;
    report.host = "10.77.5.1";
    report.broadcast = "10.77.5.255";
    report.devices = {
        {{"10.77.5.2", "10.77.5.2", "lobby-cam", "02:00:00:00:10:01", "2.4.1"}, 0},
        {{"10.77.5.10", "192.168.50.20", "gw", "02:00:00:00:10:03", "3.0"}, -2},
        {{"10.77.5.11", "", "short", "", ""}, -4},
        {{"10.77.5.12", "\x1b[2J", "evil\rname\t",
          "\x9b"
          "6n",
          "1.0\x07"},
         0},
    };
    return report;
}

TEST(TabLines, OneLinePerRowThenAnEmptyLine) {
    EXPECT_EQ(FormatTabLines(Report()),
              "10.77.5.2\t10.77.5.2\tlobby-cam\t02:00:00:00:10:01\t2.4.1\t0\n"
              "10.77.5.10\t192.168.50.20\tgw\t02:00:00:00:10:03\t3.0\t-2\n"
              "10.77.5.11\t\tshort\t\t\t-4\n"
              "10.77.5.12\t\\x1b[2J\tevil\\x0dname\\x09\t\\x9b6n\t1.0\\x07\t0\n"
              "\n");
    ScanReport empty = Report();
    empty.devices.clear();
    EXPECT_EQ(FormatTabLines(empty), "\n");
}

TEST(JsonLine, OneObjectOnOneLineWithTheDevicesInTableOrder) {
    const std::string line = FormatJsonLine(Report());
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    QJsonParseError error{};
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_EQ(object.keys(), QStringList({"broadcast", "devices", "host", "poll", "time"}));
    EXPECT_EQ(object["poll"].toInt(), 3);
    EXPECT_EQ(object["time"].toString(), "2026-12-15T10:51:23.042Z");
    EXPECT_EQ(object["host"].toString(), "10.77.5.1");
    EXPECT_EQ(object["broadcast"].toString(), "10.77.5.255");
    const QJsonArray devices = object["devices"].toArray();
    ASSERT_EQ(devices.size(), 4);
    EXPECT_EQ(devices[1].toObject(), QJsonObject({{"remote_ip", "10.77.5.10"},
                                                  {"local_ip", "192.168.50.20"},
                                                  {"name", "gw"},
                                                  {"mac", "02:00:00:00:10:03"},
                                                  {"version", "3.0"},
                                                  {"timeout", -2}}));
    EXPECT_TRUE(devices[1].toObject()["timeout"].isDouble());
    EXPECT_EQ(devices[3].toObject()["name"].toString(), "evil\rname\t");
    EXPECT_EQ(devices[3].toObject()["mac"].toString(), QString::fromUtf8("\xc2\x9b"
                                                                         "6n"));
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

TEST(TerminalTable, ColumnsAreAsWideAsTheirContents) {
    ScanReport report = Report();
    report.devices.pop_back();
    report.devices[0].cells.setCell(2, "K\xc3\xb6rvat-cam");  // one column per code point
    const std::string drawn = FormatTerminalTable(report, {});
    // Without colour the only sequences are the cursor's and the clearing ones.
    const std::string plain = std::regex_replace(drawn, std::regex("\x1b\\[[HKJ]"), "");
    const std::string top = plain.substr(0, plain.find('\n'));
    EXPECT_TRUE(top.starts_with("korvat-scan  host 10.77.5.1  broadcast 10.77.5.255  poll 3  "))
        << top;
    EXPECT_EQ(
        plain.substr(plain.find('\n') + 1),
        "\n"
        "Remote/VPN IP  Local IP       Device name  MAC address        Version  Timeout\n"
        "10.77.5.2      10.77.5.2      K\xc3\xb6rvat-cam   02:00:00:00:10:01  2.4.1          0\n"
        "10.77.5.10     192.168.50.20  gw           02:00:00:00:10:03  3.0           -2\n"
        "10.77.5.11                    short                                         -4\n");
    EXPECT_TRUE(drawn.starts_with("\x1b[H"));
    EXPECT_TRUE(drawn.ends_with("\x1b[J"));
}

struct DimCase {
    const char* name;
    TerminalStyle::Colour colour;
    const char* fresh;  // what starts the row of timeout 0
    const char* minus2;
    const char* minus4;
};

class TerminalDimming : public ::testing::TestWithParam<DimCase> {};

TEST_P(TerminalDimming, StaleRowsFadeByTheirTimeout) {
    ScanReport report = Report();
    report.devices.pop_back();
    TerminalStyle style;
    style.colour = GetParam().colour;
    const std::string drawn = FormatTerminalTable(report, style);
    const auto rowStart = [&](const std::string& address) {
        const std::size_t at = drawn.find(address + " ");
        const std::size_t lineStart = drawn.rfind('\n', at) + 1;
        return drawn.substr(lineStart, at - lineStart);
    };
    EXPECT_EQ(rowStart("10.77.5.2"), GetParam().fresh);
    EXPECT_EQ(rowStart("10.77.5.10"), GetParam().minus2);
    EXPECT_EQ(rowStart("10.77.5.11"), GetParam().minus4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalDimming,
    ::testing::Values(DimCase{"NoColour", TerminalStyle::Colour::None, "", "", ""},
                      DimCase{"Basic", TerminalStyle::Colour::Basic, "", "\x1b[2m", "\x1b[2m"},
                      DimCase{"Greys", TerminalStyle::Colour::Greys, "", "\x1b[38;5;246m",
                              "\x1b[38;5;239m"}),
    korvat::testing::kCaseName);

// Only the table's own sequences reach the terminal: whatever a device sends is escaped.
TEST(TerminalTable, NoRawControlByteFromADevice) {
    ScanReport report = Report();
    report.host = "\x1b]0;title\x07";
    TerminalStyle style;
    style.colour = TerminalStyle::Colour::Greys;
    const std::string drawn = FormatTerminalTable(report, style);
    const std::string rest =
        std::regex_replace(drawn, std::regex("\x1b\\[(H|K|J|0m|1m|2m|38;5;[0-9]+m)"), "");
    for (const char byte : rest) {
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_TRUE(value == '\n' || (value >= 0x20 && value != 0x7f)) << int(value);
    }
    EXPECT_NE(rest.find(R"(evil\x0dname\x09)"), std::string::npos) << rest;
    EXPECT_NE(rest.find(R"(\x1b[2J)"), std::string::npos) << rest;
}

TEST(TerminalTable, LinesAreCutAtTheTerminalWidthSoNoneWraps) {
    ScanReport report = Report();
    report.devices = {{{"10.77.5.2", "10.77.5.2", "K\xc3\xb6rvat-cam", "", ""}, -1}};
    TerminalStyle style;
    style.colour = TerminalStyle::Colour::Basic;
    style.width = 32;
    const std::string drawn = FormatTerminalTable(report, style);
    EXPECT_NE(drawn.find("\n\x1b[1mRemote/VPN IP  Local IP   Device\x1b[0m\x1b[K\n"),
              std::string::npos)
        << drawn;
    EXPECT_NE(drawn.find("\n\x1b[2m10.77.5.2      10.77.5.2  K\xc3\xb6rvat\x1b[0m\x1b[K\n"),
              std::string::npos)
        << drawn;
}

TEST(TerminalTable, RowsBeyondTheScreenAreCounted) {
    TerminalStyle style;
    style.height = 6;  // top line, blank, header and three lines for rows
    const std::string drawn = FormatTerminalTable(Report(), style);
    EXPECT_NE(drawn.find("10.77.5.10 "), std::string::npos);
    EXPECT_EQ(drawn.find("10.77.5.11 "), std::string::npos);
    EXPECT_NE(drawn.find("... 2 more rows"), std::string::npos) << drawn;
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 6);
}

}  // namespace
}  // namespace korvat::scan
