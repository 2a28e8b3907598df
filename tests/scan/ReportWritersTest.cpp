/*
 * Checks the three ways a scan report is written out: tab-separated lines, a JSON line and a
 * redrawn terminal table. Report() supplies the same devices to the writers, among them one that
 * sends control bytes, and tests replace or drop rows to suit. Tab lines are compared byte for
 * byte, JSON is parsed back by Qt, and table output is compared after the terminal sequences have
 * been stripped or with them in place. The table tests also vary the style's colour, width, height
 * and character set, and AfterLastTable is checked along with the height.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <regex>
#include <string>

#include "scan/JsonLine.h"
#include "scan/TabLines.h"
#include "scan/TerminalTable.h"
#include "support/NamedCase.h"

namespace korvat::scan {
namespace {

using korvat::testing::PrintTo;
using namespace std::chrono;

// 2026-12-15 10:51:23.042 UTC
const system_clock::time_point kTime = system_clock::time_point(seconds(1797331883)) + 42ms;

// Host and broadcast are set on the report itself and the list of interfaces stays empty. The
// device with control bytes comes last, so that tests of plain layout can drop it with pop_back.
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
    // Tabs and line breaks sent by a device are escaped, so a line splits into exactly six fields.
    // Empty cells keep their tabs: the row of "short" has an empty second, fourth and fifth field.
    EXPECT_EQ(FormatTabLines(Report()),
              "10.77.5.2\t10.77.5.2\tlobby-cam\t02:00:00:00:10:01\t2.4.1\t0\n"
              "10.77.5.10\t192.168.50.20\tgw\t02:00:00:00:10:03\t3.0\t-2\n"
              "10.77.5.11\t\tshort\t\t\t-4\n"
              "10.77.5.12\t\\x1b[2J\tevil\\x0dname\\x09\t\\x9b6n\t1.0\\x07\t0\n"
              "\n");
    ScanReport empty = Report();
    empty.devices.clear();
    // A refresh without devices still writes the empty line, so a reader can tell that a refresh
    // has ended.
    EXPECT_EQ(FormatTabLines(empty), "\n");
}

TEST(JsonLine, OneObjectOnOneLineWithTheDevicesInTableOrder) {
    const std::string line = FormatJsonLine(Report());
    // The first line feed must be the last byte, so one read of a line gives one complete object.
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    QJsonParseError error{};
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    // QJsonObject returns its keys sorted, so this fixes which keys exist, not the order in which
    // they are written.
    EXPECT_EQ(object.keys(),
              QStringList({"broadcast", "devices", "host", "interfaces", "poll", "time"}));
    EXPECT_EQ(object["poll"].toInt(), 3);
    // UTC with three digits of milliseconds, as in the 42 ms of kTime.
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
    // The timeout must be a JSON number and not a string; Qt reports numbers as double, whole ones
    // included.
    EXPECT_TRUE(devices[1].toObject()["timeout"].isDouble());
    // Once parsed, JSON gives back the control characters themselves, unlike the tab lines and the
    // table, which show them as \x0d and \x09.
    EXPECT_EQ(devices[3].toObject()["name"].toString(), "evil\rname\t");
    // The lone byte 0x9b is not UTF-8, so it is read as Latin-1 U+009B, which is c2 9b in UTF-8.
    EXPECT_EQ(devices[3].toObject()["mac"].toString(), QString::fromUtf8("\xc2\x9b"
                                                                         "6n"));
    // JSON allows no raw control characters within strings, so ESC may appear in the line only in
    // escaped form.
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

// Scripts of one network read host and broadcast as before; the list says for every network
// whether its latest poll went out, and why not.
TEST(JsonLine, ListsEveryNetworkAndWhetherItWasPolled) {
    ScanReport report = Report();
    // A network that was not polled has an empty host and broadcast, but both keys must still be
    // present. The quote in its name shows up again in the reason, and both have to survive the
    // JSON quoting.
    report.interfaces = {InterfacePoll::Sent("vlan10", "10.77.5.1", "10.77.5.255"),
                         InterfacePoll::NotSent("vlan\"20", "interface 'vlan\"20' is down")};
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(FormatJsonLine(report))).object();
    EXPECT_EQ(object["host"].toString(), "10.77.5.1");
    EXPECT_EQ(object["broadcast"].toString(), "10.77.5.255");
    EXPECT_EQ(object["interfaces"].toArray(),
              QJsonArray({QJsonObject({{"interface", "vlan10"},
                                       {"host", "10.77.5.1"},
                                       {"broadcast", "10.77.5.255"},
                                       {"polled", true},
                                       {"reason", ""}}),
                          QJsonObject({{"interface", "vlan\"20"},
                                       {"host", ""},
                                       {"broadcast", ""},
                                       {"polled", false},
                                       {"reason", "interface 'vlan\"20' is down"}})}));
}

struct TopLineCase {
    const char* name;
    std::vector<InterfacePoll> interfaces;
    const char* networks;  // what follows "korvat-scan  " up to "  poll 3"
};

class TerminalTopLine : public ::testing::TestWithParam<TopLineCase> {};

TEST_P(TerminalTopLine, SaysWhereThePollsWentAndWhyNot) {
    ScanReport report = Report();
    report.interfaces = GetParam().interfaces;
    // The table starts with the cursor-home sequence, so that is part of the top line here. Only
    // the start of the line is compared, up to the poll number; what follows is left open.
    const std::string drawn = FormatTerminalTable(report, {});
    const std::string top = drawn.substr(0, drawn.find('\n'));
    EXPECT_TRUE(
        top.starts_with("\x1b[Hkorvat-scan  " + std::string(GetParam().networks) + "  poll 3  "))
        << top;
}

// With one network the line shows the report's own host and broadcast, even if the interface entry
// has neither, as in OneNotPolled. With several, each is listed by name with its broadcast or its
// reason. The CR and LF within a reason are escaped, since a raw line break would push the table
// down by a line.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTopLine,
    ::testing::Values(
        TopLineCase{"OnePolled",
                    {InterfacePoll::Sent("eth0", "10.77.5.1", "10.77.5.255")},
                    "host 10.77.5.1  broadcast 10.77.5.255"},
        TopLineCase{
            "OneNotPolled",
            {InterfacePoll::NotSent("eth0", "Socket Error # 101\r\nNetwork is unreachable")},
            "host 10.77.5.1  broadcast 10.77.5.255  not polled: Socket Error # "
            "101\\x0d\\x0aNetwork is unreachable"},
        TopLineCase{"Several",
                    {InterfacePoll::Sent("vlan10", "10.77.5.1", "10.77.5.255"),
                     InterfacePoll::NotSent("vlan20", "interface 'vlan20' is down"),
                     InterfacePoll::Sent("vlan30", "10.30.0.1", "10.30.0.255")},
                    "vlan10 broadcast 10.77.5.255  vlan20 not polled: interface 'vlan20' is "
                    "down  vlan30 broadcast 10.30.0.255"}),
    korvat::testing::kCaseName);

TEST(TerminalTable, ColumnsAreAsWideAsTheirContents) {
    ScanReport report = Report();
    // Drop the row with control bytes: its escaped cells would set the column widths instead of
    // the plain ones compared below.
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
    // A redraw goes to the top left corner, writes over the old table and then clears what is
    // below, so that rows left from a longer table vanish without the whole screen being cleared
    // first.
    EXPECT_TRUE(drawn.starts_with("\x1b[H"));
    EXPECT_TRUE(drawn.ends_with("\x1b[J"));
}

// The last three fields hold the exact bytes expected between the start of a row and its address;
// an empty string means that the row starts unstyled.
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
        // If there were no line feed before the address, rfind would return npos, and adding one
        // wraps it round to 0, the start of the output.
        const std::size_t lineStart = drawn.rfind('\n', at) + 1;
        return drawn.substr(lineStart, at - lineStart);
    };
    EXPECT_EQ(rowStart("10.77.5.2"), GetParam().fresh);
    EXPECT_EQ(rowStart("10.77.5.10"), GetParam().minus2);
    EXPECT_EQ(rowStart("10.77.5.11"), GetParam().minus4);
}

// Basic has a single dim style, so -2 and -4 look alike; Greys uses two entries of the 256-colour
// palette to tell them apart. A row at 0 is left unstyled in all three.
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
    // The host on the top line is put to the same test as the device cells, here with a sequence
    // that would set a terminal's title.
    report.host = "\x1b]0;title\x07";
    TerminalStyle style;
    style.colour = TerminalStyle::Colour::Greys;
    const std::string drawn = FormatTerminalTable(report, style);
    // Removes just the sequences that the table itself may write. A control byte still there
    // afterwards, other than a line feed, must have come from the report.
    const std::string rest =
        std::regex_replace(drawn, std::regex("\x1b\\[(H|K|J|0m|1m|2m|38;5;[0-9]+m)"), "");
    for (const char byte : rest) {
        // char may be signed, and then the bytes of UTF-8 letters would be negative and fail the
        // comparison with 0x20.
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_TRUE(value == '\n' || (value >= 0x20 && value != 0x7f)) << int(value);
    }
    // The escaped forms must be present, which shows that the device's text was made visible and
    // not just dropped. They pass the stripping above because they hold a backslash and "x1b" as
    // text, not a real ESC.
    EXPECT_NE(rest.find(R"(evil\x0dname\x09)"), std::string::npos) << rest;
    EXPECT_NE(rest.find(R"(\x1b[2J)"), std::string::npos) << rest;
}

TEST(TerminalTable, LinesAreCutAtTheTerminalWidthSoNoneWraps) {
    ScanReport report = Report();
    report.devices = {{{"10.77.5.2", "10.77.5.2", "K\xc3\xb6rvat-cam", "", ""}, -1}};
    TerminalStyle style;
    style.colour = TerminalStyle::Colour::Basic;
    // The first column takes 13 + 2 cells and the second 9 + 2, so 32 - 26 = 6 are left for the
    // name: "Device" in the heading and six letters, seven bytes, in the row. The colour sequences
    // take no width, and the reset must still come after the cut or the style would run on into
    // the next line.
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
    // Three lines are left for four rows, and the last of them goes to this note. Two rows are
    // therefore shown and the other two counted.
    EXPECT_NE(drawn.find("... 2 more rows"), std::string::npos) << drawn;
    // Six lines, and no line break after the sixth, which would scroll the top line away.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 5);
    // The note is the last line of the screen, so the clearing sequences follow it directly, with
    // no line break between them.
    EXPECT_TRUE(drawn.ends_with("(all of them with --json or in a pipe)\x1b[K\x1b[J")) << drawn;
}

std::vector<std::string> Lines(const std::string& drawn) {
    // Strips cursor and clearing sequences but not colours, so the lines compare cleanly for a
    // table drawn without colour.
    const std::string plain = std::regex_replace(drawn, std::regex("\x1b\\[[HKJ]"), "");
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = plain.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(plain.substr(from, end - from));
    // A table that fills the screen has no line break at its end, and its last line would be lost
    // without this. After a final line break nothing is left over, and no empty line is added.
    if (from < plain.size()) lines.push_back(plain.substr(from));
    return lines;
}

// However short the terminal, a redraw takes no more lines than it has, and the first is the
// top line; the cursor is left below the table unless the table fills the screen.
TEST(TerminalTable, ARedrawNeverTakesMoreLinesThanTheScreenHas) {
    // The full table takes seven lines, so the range covers screens too short for it, one that it
    // fills exactly, and two with room to spare.
    for (int height = 1; height <= 9; ++height) {
        SCOPED_TRACE("height " + std::to_string(height));
        TerminalStyle style;
        style.height = height;
        const std::string drawn = FormatTerminalTable(Report(), style);
        const std::vector<std::string> lines = Lines(drawn);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.front().starts_with("korvat-scan  host 10.77.5.1")) << lines.front();
        const int breaks = static_cast<int>(std::count(drawn.begin(), drawn.end(), '\n'));
        // Four rows take seven lines: top, blank, header and the rows; each line is cleared
        // to its end.
        const std::regex lineEnd("\x1b\\[K");
        EXPECT_EQ(std::distance(std::sregex_iterator(drawn.begin(), drawn.end(), lineEnd),
                                std::sregex_iterator()),
                  std::min(height, 7));
        // A line break after the last line of a full screen would scroll it. At height 7 the seven
        // lines therefore have six breaks, and at height 8 there is room for the seventh.
        EXPECT_EQ(breaks, height <= 7 ? height - 1 : 7);
        // AfterLastTable supplies the line break that a screen-filling table leaves out, so that
        // whatever is printed next starts on a line of its own.
        EXPECT_EQ(AfterLastTable(drawn), height <= 7 ? "\n" : "");
    }
    // With the default style the table is not cut and ends with its own line break, so nothing has
    // to be added.
    EXPECT_EQ(AfterLastTable(FormatTerminalTable(Report(), {})), "");
}

// CJK and emoji take two cells, combining marks none, a zero width space is shown escaped:
// the columns after them still line up on the screen.
TEST(TerminalTable, ColumnsAreMeasuredInTerminalCells) {
    ScanReport report = Report();
    report.devices = {
        {{"10.77.5.2", "", "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9-1", "02:01", "1"}, 0},
        {{"10.77.5.3", "", "cafe\xcc\x81", "02:02", "1"}, 0},
        {{"10.77.5.4", "",
          "\xf0\x9f\x93\xb7"
          "cam",
          "02:03", "1"},
         0},
        {{"10.77.5.5", "",
          "a\xe2\x80\x8b"
          "b",
          "02:04", "1"},
         0},
    };
    const std::vector<std::string> lines = Lines(FormatTerminalTable(report, {}));
    // Top line, blank, heading and four rows. The assertion also guards the indexing below, where
    // the first device is lines[3].
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], "Remote/VPN IP  Local IP  Device name  MAC address  Version  Timeout");
    // Three wide characters and "-1" take 3 * 2 + 2 = 8 cells of the 11 under "Device name", so
    // three cells of padding and two of gap follow.
    EXPECT_EQ(lines[3],
              "10.77.5.2                \xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9-1     "
              "02:01        1              0");
    // The combining accent adds no cell: the name is 4 wide and nine spaces follow.
    EXPECT_EQ(lines[4],
              "10.77.5.3                cafe\xcc\x81         02:02        1              0");
    // The emoji takes two cells and "cam" three, which leaves 11 - 5 + 2 = 8 spaces.
    EXPECT_EQ(lines[5],
              "10.77.5.4                \xf0\x9f\x93\xb7"
              "cam        02:03        1              0");
    EXPECT_EQ(lines[6], "10.77.5.5                a\\u200bb     02:04        1              0");
}

// A wide character that would cross the terminal's edge is left out with the rest of the line.
TEST(TerminalTable, ACutNeverSplitsAWideCharacter) {
    ScanReport report = Report();
    report.devices = {{{"10.77.5.2", "", "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9", "", ""}, 0}};
    TerminalStyle style;
    style.width = 30;  // the name starts at cell 25: two characters fit, and one cell stays empty
    const std::vector<std::string> lines = Lines(FormatTerminalTable(report, style));
    ASSERT_EQ(lines.size(), 4u);
    // The line stops right after the second character. No space is written for the cell left over,
    // and the later columns are cut off with the rest.
    EXPECT_EQ(lines[3], "10.77.5.2                \xe3\x82\xab\xe3\x83\xa1");
}

// In a locale without UTF-8 no byte from 0x80 up reaches the terminal.
TEST(TerminalTable, WithoutUtf8EveryByteBeyondAsciiIsEscaped) {
    ScanReport report = Report();
    // The three cells hold valid UTF-8 letters, a right-to-left override, and a byte that is not
    // UTF-8.
    report.devices = {{{"10.77.5.2", "", "K\xc3\xb6rvat", "\xe2\x80\xae", "caf\xe9"}, 0}};
    TerminalStyle style;
    style.charset = Charset::Ascii;
    const std::string drawn = FormatTerminalTable(report, style);
    for (const char byte : drawn) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // pass this check unnoticed.
        EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << drawn;
    }
    // The last byte shows the order of the steps: e9 is first read as Latin-1, becoming c3 a9 in
    // UTF-8, and then those two bytes are escaped. The gaps of two spaces show that column widths
    // follow the escaped text, which is longer here than the headings.
    EXPECT_NE(drawn.find(R"(K\xc3\xb6rvat  \xe2\x80\xae  caf\xc3\xa9)"), std::string::npos)
        << drawn;
}

}  // namespace
}  // namespace korvat::scan
