#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/LineComparison.h"
#include "support/Lab.h"
#include "support/PollRecord.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

struct Device {
    std::string source;  // the address it answers from
    std::string name, ip, version, mac;
};

// The row a person sees for a device's answer, as the table's cells joined by "|".
std::string Row(const Device& device, int timeout) {
    return device.source + "|" + device.ip + "|" + device.name + "|" + device.mac + "|" +
           device.version + "|" + std::to_string(timeout);
}

std::string Line(const Device& device) {
    return device.source + ",MS1," + device.name + "," + device.ip + "," + device.version + "," +
           device.mac;
}

QString DeviceArgument(const Device& device, bool ipFromSource) {
    return QString::fromStdString(device.name + "," + (ipFromSource ? "" : device.ip) + "," +
                                  device.version + "," + device.mac);
}

// The rows expected at one refresh, in the table's order: sorted like the answers they show.
std::string ExpectedRows(std::vector<std::pair<Device, int>> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return CompareIgnoringCase(Line(a.first), Line(b.first)) < 0;
    });
    std::string text;
    for (const auto& [device, timeout] : rows)
        text += Row(device, timeout) + "\n";
    return text;
}

std::string ShownRows(const QJsonObject& window) {
    std::string text;
    for (const QJsonValue& row : window["rows"].toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        text += cells.join('|').toStdString() + "\n";
    }
    return text;
}

// The whole job, watched through the accessibility interface as a screen reader user would:
// fifty devices, two that stop answering, one that changes its version behind address
// translation, one that always answers late.
TEST(KorvatInTheLab, ShowsEveryDeviceWithItsTimeoutPollAfterPoll) {
    KORVAT_SKIP_WITHOUT_LAB();
    testing::LabOptions options;
    options.extraDeviceAddresses = 49;
    Lab lab(options);
    const std::vector<std::string> sources = lab.deviceAddresses();
    ASSERT_EQ(sources.size(), 50u);

    std::vector<Device> steady;
    for (int i = 0; i < 46; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:00:00:%02x", i + 1);
        steady.push_back({sources[i], "dev-" + std::to_string(i + 1), sources[i], "1.0", mac});
    }
    const std::vector<Device> stopping = {
        {sources[46], "stale-1", sources[46], "2.0", "02:00:00:00:01:01"},
        {sources[47], "stale-2", sources[47], "2.0", "02:00:00:00:01:02"}};
    const Device translated_old = {sources[48], "nat-gw", "192.168.7.7", "3.0",
                                   "02:00:00:00:02:01"};
    Device translated_new = translated_old;
    translated_new.version = "3.1";
    const Device late = {sources[49], "late-1", sources[49], "4.0", "02:00:00:00:03:01"};

    const testing::PollRecord record;
    const auto start_devices = [&](const std::vector<Device>& devices, QStringList extra,
                                   bool ipFromSource) {
        QStringList arguments = {"--duration", "75"};
        QStringList addresses;
        for (const Device& device : devices) {
            arguments << "--device" << DeviceArgument(device, ipFromSource);
            addresses << QString::fromStdString(device.source);
        }
        arguments << "--source" << addresses.join(',') << extra;
        QProcess& simulator = lab.startInDevices(KORVAT_DEVICE, arguments);
        ASSERT_TRUE(Lab::WaitForOutput(simulator, "listening", 10s))
            << simulator.readAllStandardError().toStdString();
    };
    start_devices(steady, {"--record-polls", record.path()}, true);
    start_devices(stopping, {"--stop-after", "1"}, true);
    start_devices({translated_old}, {"--change-after", "2", "--new-version", "3.1"}, false);
    start_devices({late}, {"--delay", "2500"}, true);

    constexpr int kPolls = 7;
    QProcess& watcher = lab.startInFinder(KORVAT_SOURCE_DIR "/tests/accessibility/with-desktop",
                                          {KORVAT_SOURCE_DIR "/tests/lab/watch-korvat",
                                           KORVAT_PROGRAM, record.path(), QString::number(kPolls)});
    ASSERT_TRUE(watcher.waitForFinished(120'000)) << "the watch did not end";
    const QList<QByteArray> reports = watcher.readAllStandardOutput().split('\n');

    std::map<std::pair<int, std::string>, QJsonObject> windows;
    std::optional<int> exit_code;
    for (const QByteArray& line : reports) {
        const QJsonObject report = QJsonDocument::fromJson(line).object();
        if (report.contains("exit")) exit_code = report["exit"].toInt(-1);
        if (report.contains("poll")) {
            windows[{report["poll"].toInt(), report["at"].toString().toStdString()}] =
                report["window"].toObject();
        }
    }
    ASSERT_EQ(windows.size(), 2u * kPolls) << watcher.readAllStandardError().toStdString();

    for (int k = 1; k <= kPolls; ++k) {
        SCOPED_TRACE("poll " + std::to_string(k));
        const QJsonObject& during_poll = windows[{k, "ping"}];
        const QJsonObject& refreshed = windows[{k, "refreshed"}];
        ASSERT_FALSE(refreshed.contains("error")) << refreshed["error"].toString().toStdString();
        ASSERT_FALSE(during_poll.contains("error"))
            << during_poll["error"].toString().toStdString();
        // "PING" shows for the second before the refresh; a reading that came later than that
        // says nothing about korvat.
        const double read_after = during_poll["panels_read_s"].toDouble();
        if (read_after < 0.95) {
            EXPECT_EQ(during_poll["panels"].toArray().at(2).toString(), "PING");
        } else {
            ADD_FAILURE() << "the watcher read the panels only " << read_after
                          << " s after the poll, past the refresh";
        }
        EXPECT_EQ(refreshed["panels"].toArray(),
                  QJsonArray({QString::fromStdString(lab.finderAddress()),
                              QString::fromStdString(lab.broadcastAddress()), ""}));
        EXPECT_EQ(refreshed["caption"].toString(), "Mirovane Systems Device Finder (port 15192)");
        EXPECT_EQ(refreshed["headers"].toArray(),
                  QJsonArray({"Remote/VPN IP", "Local IP", "Device name", "MAC address", "Version",
                              "Timeout"}));
        EXPECT_TRUE(refreshed["current"].isNull());

        std::vector<std::pair<Device, int>> expected;
        for (const Device& device : steady)
            expected.push_back({device, 0});
        if (k <= 5) {
            for (const Device& device : stopping)
                expected.push_back({device, 1 - k});
        }
        if (k <= 2) expected.push_back({translated_old, 0});
        if (k >= 3 && k <= 6) expected.push_back({translated_old, 2 - k});
        if (k >= 3) expected.push_back({translated_new, 0});
        if (k >= 2) expected.push_back({late, -1});
        EXPECT_EQ(ShownRows(refreshed), ExpectedRows(expected));
    }
    ASSERT_TRUE(exit_code.has_value());
    EXPECT_EQ(*exit_code, 0);
}

}  // namespace
}  // namespace korvat
