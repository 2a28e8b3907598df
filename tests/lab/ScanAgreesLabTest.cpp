#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/Lab.h"
#include "support/PollRecord.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

using Rows = std::vector<std::string>;  // each row as compact JSON: the six cells

Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string RowText(QJsonArray cells) {
    return QJsonDocument(cells).toJson(QJsonDocument::Compact).toStdString();
}

// korvat's rows as its window shows them: six texts, the timeout as text too.
Rows WindowRows(const QJsonObject& window) {
    Rows rows;
    for (const QJsonValue& row : window["rows"].toArray())
        rows.push_back(RowText(row.toArray()));
    return rows;
}

// korvat-scan's rows from one JSON refresh, in the same form.
Rows ScanRows(const QJsonObject& refresh) {
    Rows rows;
    for (const QJsonValue& value : refresh["devices"].toArray()) {
        const QJsonObject device = value.toObject();
        rows.push_back(
            RowText({device["remote_ip"], device["local_ip"], device["name"], device["mac"],
                     device["version"], QString::number(device["timeout"].toInt())}));
    }
    return rows;
}

std::string Row(const std::string& remote, const std::string& local, const std::string& name,
                const std::string& mac, const std::string& version, int timeout) {
    return RowText({QString::fromStdString(remote), QString::fromStdString(local),
                    QString::fromStdString(name), QString::fromStdString(mac),
                    QString::fromStdString(version), QString::number(timeout)});
}

// What a device with escape sequences in its fields sends: a colour change and a carriage
// return in its name, a window-title sequence in its version, the 8-bit CSI and DEL in its MAC,
// and after a NUL a clear-screen that the line never holds.
constexpr const char* kHostileHex =
    "4d53312c"                        // MS1,
    "1b5b33316d6576696c1b5b306d0d2c"  // ESC[31mevil ESC[0m CR ,
    "31302e302e302e36362c"            // 10.0.0.66,
    "1b5d303b70776e6564072c"          // ESC]0;pwned BEL ,
    "9b366e7f"                        // CSI 6n DEL
    "001b5b324a";                     // NUL ESC[2J
const QString kHostileName = QString::fromUtf8("\x1b[31mevil\x1b[0m\r");
const QString kHostileVersion = QString::fromUtf8("\x1b]0;pwned\x07");
const QString kHostileMac = QString::fromLatin1(
    "\x9b"
    "6n\x7f");

// korvat in one finder namespace, korvat-scan --json in another on the same subnet: both watch
// the same devices and show the same rows at every refresh. Both poll every 7777 ms from their
// own start, so the devices hear their polls in turn - korvat's k-th poll is the devices'
// (2k-1)-th, korvat-scan's the 2k-th - and a device plan in device polls gives both the same
// behaviour at each of their polls.
TEST(ScanInTheLab, ShowsTheRowsKorvatShowsRefreshByRefresh) {
    KORVAT_SKIP_WITHOUT_LAB();
    testing::LabOptions options;
    options.extraDeviceAddresses = 4;
    options.secondFinder = true;
    Lab lab(options);
    const std::vector<std::string> sources = lab.deviceAddresses();
    const std::string korvatAddress = lab.finderAddress();
    const std::string scanAddress = lab.secondFinderAddress();

    const testing::PollRecord record;
    const auto start_devices = [&](const std::string& source, QStringList arguments) {
        arguments << "--source" << QString::fromStdString(source) << "--duration"
                  << "90";
        QProcess& simulator = lab.startInDevices(KORVAT_DEVICE, arguments);
        ASSERT_TRUE(Lab::WaitForOutput(simulator, "listening", 10s))
            << simulator.readAllStandardError().toStdString();
    };
    start_devices(sources[0],
                  {"--device", "steady-1,,1.0,02:00:00:00:00:01", "--record-polls", record.path()});
    start_devices(sources[1], {"--device", "steady-2,,1.0,02:00:00:00:00:02"});
    // Answers the first two device polls: the first poll of each finder.
    start_devices(sources[2], {"--device", "quiet,,2.0,02:00:00:00:01:01", "--stop-after", "2"});
    // A new version from device poll 5 on: the third poll of each finder.
    start_devices(sources[3], {"--device", "changing,192.168.7.7,3.0,02:00:00:00:02:01",
                               "--change-after", "4", "--new-version", "3.1"});
    start_devices(sources[4], {"--raw", "MS1,short", "--raw-hex", kHostileHex});

    constexpr int kPolls = 6;
    QProcess& watcher = lab.startInFinder(
        KORVAT_SOURCE_DIR "/tests/accessibility/with-desktop",
        {KORVAT_SOURCE_DIR "/tests/lab/watch-korvat", KORVAT_PROGRAM, record.path(),
         QString::number(kPolls), QString::fromStdString(korvatAddress)});
    ASSERT_TRUE(record.waitForPolls(1, 30s)) << "korvat never polled";
    // Half a period after korvat's first poll, so the turns stay clear on a loaded machine.
    QThread::msleep(3500);
    QProcess& scan =
        lab.startInSecondFinder(KORVAT_SCAN, {"--polls", QString::number(kPolls), "--json"});

    // A second korvat-scan beside korvat finds the port taken; korvat goes on (its rows below).
    const Lab::Run beside = lab.runInFinder(KORVAT_SCAN, {"--once"}, 10s);
    EXPECT_EQ(beside.exitCode, 1);
    EXPECT_EQ(beside.errors,
              "korvat-scan: Could not bind socket. Address and port are already in use.\n");
    EXPECT_EQ(beside.output, "");

    ASSERT_TRUE(scan.waitForFinished(80'000)) << "korvat-scan did not end";
    EXPECT_EQ(scan.exitCode(), 0) << scan.readAllStandardError().toStdString();
    ASSERT_TRUE(watcher.waitForFinished(60'000)) << "the watch did not end";

    // The turns the device plan relies on.
    std::string turns;
    for (const testing::PollRecord::Poll& poll : record.polls()) {
        if (poll.route.starts_with("from=" + korvatAddress + ":15192 ")) turns += "k";
        if (poll.route.starts_with("from=" + scanAddress + ":15192 ")) turns += "s";
    }
    ASSERT_TRUE(turns.starts_with("ksksksksksks")) << "polls in this order: " << turns;

    std::map<int, QJsonObject> windows;
    std::optional<int> korvat_exit;
    for (const QByteArray& line : watcher.readAllStandardOutput().split('\n')) {
        const QJsonObject report = QJsonDocument::fromJson(line).object();
        if (report.contains("exit")) korvat_exit = report["exit"].toInt(-1);
        if (report["at"].toString() == "refreshed") {
            windows[report["poll"].toInt()] = report["window"].toObject();
        }
    }
    std::map<int, QJsonObject> refreshes;
    const QList<QByteArray> lines = scan.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonObject refresh = QJsonDocument::fromJson(line, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        refreshes[refresh["poll"].toInt()] = refresh;
    }
    ASSERT_EQ(windows.size(), std::size_t{kPolls});
    ASSERT_EQ(refreshes.size(), std::size_t{kPolls});

    const std::string& hostile = sources[4];
    for (int k = 1; k <= kPolls; ++k) {
        SCOPED_TRACE("poll " + std::to_string(k));
        const QJsonObject& window = windows[k];
        const QJsonObject& refresh = refreshes[k];
        ASSERT_FALSE(window.contains("error")) << window["error"].toString().toStdString();
        EXPECT_EQ(refresh["host"].toString().toStdString(), scanAddress);
        EXPECT_EQ(refresh["broadcast"].toString().toStdString(), lab.broadcastAddress());
        EXPECT_TRUE(std::regex_match(refresh["time"].toString().toStdString(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

        // The agreement itself.
        EXPECT_EQ(Sorted(ScanRows(refresh)), Sorted(WindowRows(window)));
        // And that what they agree on is the devices' behaviour.
        Rows expected = {
            Row(sources[0], sources[0], "steady-1", "02:00:00:00:00:01", "1.0", 0),
            Row(sources[1], sources[1], "steady-2", "02:00:00:00:00:02", "1.0", 0),
            Row(hostile, "", "short", "", "", 0),
            RowText({QString::fromStdString(hostile), "10.0.0.66", kHostileName, kHostileMac,
                     kHostileVersion, "0"}),
        };
        if (k <= 5)
            expected.push_back(
                Row(sources[2], sources[2], "quiet", "02:00:00:00:01:01", "2.0", 1 - k));
        if (k <= 2) {
            expected.push_back(
                Row(sources[3], "192.168.7.7", "changing", "02:00:00:00:02:01", "3.0", 0));
        } else {
            expected.push_back(
                Row(sources[3], "192.168.7.7", "changing", "02:00:00:00:02:01", "3.0", 2 - k));
            expected.push_back(
                Row(sources[3], "192.168.7.7", "changing", "02:00:00:00:02:01", "3.1", 0));
        }
        EXPECT_EQ(Sorted(ScanRows(refresh)), Sorted(expected));
    }
    ASSERT_TRUE(korvat_exit.has_value());
    EXPECT_EQ(*korvat_exit, 0);

    // On a terminal only the table's own sequences arrive; the device's are shown escaped.
    const Lab::Run drawn = lab.runInSecondFinder(
        "script", {"-qec", "env TERM=xterm-256color " KORVAT_SCAN " --once", "/dev/null"}, 20s);
    EXPECT_EQ(drawn.exitCode, 0) << drawn.errors;
    const std::string own = std::regex_replace(
        drawn.output, std::regex("\x1b\\[(H|K|J|0m|1m|2m|38;5;[0-9]+m)|\r\n"), "\n");
    for (const char byte : own) {
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_TRUE(value == '\n' || (value >= 0x20 && value != 0x7f))
            << "raw byte " << int(value) << " in " << drawn.output;
    }
    EXPECT_NE(own.find(R"(\x1b[31mevil\x1b[0m\x0d)"), std::string::npos) << own;
    EXPECT_NE(own.find(R"(\x9b6n\x7f)"), std::string::npos) << own;
}

}  // namespace
}  // namespace korvat
