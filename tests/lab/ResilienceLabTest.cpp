#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "discovery/ReplyDatagram.h"
#include "support/Lab.h"
#include "support/PollRecord.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

const QString kStress = KORVAT_SOURCE_DIR "/tests/lab/stress-korvat";
const QString kDesktop = KORVAT_SOURCE_DIR "/tests/accessibility/with-desktop";

// When each poll left, in ms of the monotonic clock.
std::vector<long long> PollTimes(const testing::PollRecord& record) {
    std::vector<long long> times;
    for (const auto& poll : record.polls())
        times.push_back(poll.monotonicMs);
    return times;
}

std::vector<QJsonObject> Reports(QProcess& watcher) {
    std::vector<QJsonObject> reports;
    for (const QByteArray& line : watcher.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) reports.push_back(QJsonDocument::fromJson(line).object());
    }
    return reports;
}

std::string RowText(const QJsonArray& row) {
    QStringList cells;
    for (const QJsonValue& cell : row)
        cells << cell.toString();
    return cells.join('|').toStdString();
}

// 2,000 answers to one poll, sent as fast as the simulator can: every one is stored and
// every one shows, read through the accessibility interface as a person would read them.
TEST(KorvatInTheLab, ShowsEveryAnswerOfABurstOf2000) {
    KORVAT_SKIP_WITHOUT_LAB();
    Lab lab;
    const testing::PollRecord record;
    QProcess& simulator = lab.startInDevices(
        KORVAT_DEVICE, {"--burst", "2000", "--record-polls", record.path(), "--duration", "60"});
    ASSERT_TRUE(Lab::WaitForOutput(simulator, "listening", 10s));

    QProcess& watcher =
        lab.startInFinder(kDesktop, {kStress, KORVAT_PROGRAM, record.path(), "2", "--rows"});
    ASSERT_TRUE(watcher.waitForFinished(180'000)) << "the watch did not end";
    const std::vector<QJsonObject> reports = Reports(watcher);
    ASSERT_EQ(reports.size(), 7u) << watcher.readAllStandardError().toStdString();

    const std::string from = lab.deviceAddresses()[0];
    std::string expected;
    for (int n = 1; n <= 2000; ++n) {
        char row[128];
        std::snprintf(row, sizeof row, "%s|%s|burst-%05d|02:01:00:%02x:%02x:%02x|1.0|0\n",
                      from.c_str(), from.c_str(), n, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff);
        expected += row;
    }
    for (const QJsonObject& report : reports) {
        if (report["at"] != "refreshed") continue;
        std::string shown;
        for (const QJsonValue& row : report["rows"].toArray())
            shown += RowText(row.toArray()) + "\n";
        EXPECT_EQ(shown, expected) << "at poll " << report["poll"].toInt();
        EXPECT_EQ(report["panels"].toArray()[2].toString(), "");
    }
    EXPECT_EQ(reports.back()["exit"].toInt(-1), 0);
}

// Anyone on the subnet may flood the port. korvat goes on: its polls leave on schedule, a
// refresh follows each, the window answers whenever it is read, memory stays within what the
// cap on one poll allows, and it closes as usual.
TEST(KorvatInTheLab, KeepsItsScheduleAndAnswersUnderAFlood) {
    KORVAT_SKIP_WITHOUT_LAB();
    testing::LabOptions options;
    options.extraDeviceAddresses = 1;
    Lab lab(options);
    const testing::PollRecord record;
    // Three devices answer from the first address; the flood comes from the second, from the
    // first poll on.
    const std::vector<std::string> from = lab.deviceAddresses();
    QProcess& simulator = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "3", "--source", QString::fromStdString(from[0]), "--flood",
                        "30", "--flood-from", QString::fromStdString(from[1]), "--record-polls",
                        record.path(), "--duration", "90"});
    ASSERT_TRUE(Lab::WaitForOutput(simulator, "listening", 10s));

    constexpr int kPolls = 5;
    QProcess& watcher = lab.startInFinder(
        kDesktop, {kStress, KORVAT_PROGRAM, record.path(), QString::number(kPolls)});
    ASSERT_TRUE(record.waitForPolls(1, 20s)) << "korvat never polled";
    ASSERT_TRUE(watcher.waitForFinished(180'000)) << "the watch did not end";
    ASSERT_TRUE(Lab::WaitForOutput(simulator, "flood sent", 30s)) << "the flood did not end";
    const QRegularExpressionMatch flood =
        QRegularExpression("flood sent (\\d+) datagrams").match(simulator.readAllStandardOutput());
    const long long sent = flood.captured(1).toLongLong();
    EXPECT_GT(sent, 100'000);
    const std::vector<QJsonObject> reports = Reports(watcher);
    ASSERT_EQ(reports.size(), 3u * kPolls + 1) << watcher.readAllStandardError().toStdString();

    double slowest = 0;
    int largest = 0;
    for (const QJsonObject& report : reports) {
        if (report.contains("exit")) continue;
        const int poll = report["poll"].toInt();
        const QString at = report["at"].toString();
        ASSERT_FALSE(report.contains("error")) << "poll " << poll << ", " << at.toStdString()
                                               << ": " << report["error"].toString().toStdString();
        slowest = std::max(slowest, report["took"].toDouble());
        largest = std::max(largest, report["row_count"].toInt());
        // Reading the window takes a few calls over the bus; korvat answers them between
        // batches of datagrams, and after a refresh of all that five polls could store.
        EXPECT_LT(report["took"].toDouble(), 2.0) << "poll " << poll << ", " << at.toStdString();
        // Read while the refresh runs, the panel may show either.
        const QString panel = report["panels"].toArray()[2].toString();
        if (at == "ping") {
            EXPECT_EQ(panel, "PING") << "poll " << poll;
        }
        if (at == "refreshed") {
            EXPECT_EQ(panel, "") << "poll " << poll;
            EXPECT_GE(report["row_count"].toInt(), 3) << "poll " << poll;
        }
    }

    const std::vector<long long> polls = PollTimes(record);
    ASSERT_GE(polls.size(), static_cast<std::size_t>(kPolls));
    for (std::size_t k = 1; k < polls.size(); ++k)
        EXPECT_NEAR(polls[k] - polls[k - 1], 7777, 100)
            << "between polls " << k << " and " << k + 1;

    // Five polls at the cap, their lines' bookkeeping, the table and Qt's own share.
    long long bound_kib =
        (5 * static_cast<long long>(kMaxTextBytesPerPoll) / 1024) * 2 + 256 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    bound_kib *= 4;  // shadow memory, red zones and the quarantine of freed blocks
#endif
    const long long peak_kib = reports.back()["peak_rss_kib"].toVariant().toLongLong();
    EXPECT_GT(peak_kib, 0);
    EXPECT_LT(peak_kib, bound_kib);
    EXPECT_EQ(reports.back()["exit"].toInt(-1), 0);
    std::printf(
        "flood: %lld datagrams in 30 s; largest table %d rows; slowest read of the window %.3f s; "
        "peak %lld MiB\n",
        sent, largest, slowest, peak_kib / 1024);
}

}  // namespace
}  // namespace korvat
