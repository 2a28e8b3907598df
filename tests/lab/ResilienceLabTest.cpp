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
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/ReplyDatagram.h"
#include "support/Lab.h"
#include "support/NamedCase.h"
#include "support/PollRecord.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;
using testing::PrintTo;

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
        // Reading 2,000 rows cell by cell takes seconds on a busy machine, so a reading may
        // start only after the next poll; then "PING" is rightly shown again. The rows stay
        // those of the refresh: every poll gets the same burst.
        if (report["panels_read_s"].toDouble() < 7.0) {
            EXPECT_EQ(report["panels"].toArray()[2].toString(), "")
                << "at poll " << report["poll"].toInt();
        }
    }
    EXPECT_EQ(reports.back()["exit"].toInt(-1), 0);
}

struct FloodCase {
    const char* name;
    int addresses;  // the flooding host's, sending in turn
};

class KorvatUnderAFlood : public ::testing::TestWithParam<FloodCase> {};

// Thirty devices answer every poll, half at once and half 900 ms after it, while another host
// of the subnet floods the port with garbage as fast as one thread sends, from the first poll
// on for 27 s (polls 1 to 4): from one address, or from hundreds of its aliases in turn. Each
// sender's first line of a poll is stored whatever the others sent, and past it each sender
// keeps to its share and its part of the pool, so: after every poll every device shows with
// timeout 0; the polls leave on schedule; the window answers within a second whenever it is
// read; and the flood's rows are gone five polls after it ended.
TEST_P(KorvatUnderAFlood, ShowsEveryDeviceAndForgetsTheFloodFivePollsOn) {
    KORVAT_SKIP_WITHOUT_LAB();
    testing::LabOptions options;
    // Room for the flood's aliases; a one-host flood keeps the small lab it always had.
    options.extraDeviceAddresses = GetParam().addresses == 1 ? 3 : 244;
    Lab lab(options);
    const testing::PollRecord record;
    // The devices answer from .10 and .11 in turn, and the flood comes from addresses whose
    // text sorts after theirs (.12 and up, but not .100 to .109), so that the devices' rows,
    // sorted by sender first, are the first thirty of the table.
    const std::vector<std::string> from = lab.deviceAddresses();
    const int addresses = GetParam().addresses;
    QStringList flooders;
    for (std::size_t k = 3; k < from.size() && flooders.size() < addresses; ++k) {
        if (from[k] + "," > from[2] + ",") flooders << QString::fromStdString(from[k]);
    }
    ASSERT_EQ(flooders.size(), addresses);
    constexpr int kDevices = 30;
    QProcess& simulator = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", QString::number(kDevices), "--source",
                        QString::fromStdString(from[1] + "," + from[2]), "--delay", "900",
                        "--delayed", QString::number(kDevices / 2), "--flood", "27", "--flood-from",
                        flooders.join(','), "--record-polls", record.path(), "--duration", "120"});
    ASSERT_TRUE(Lab::WaitForOutput(simulator, "listening", 10s));

    constexpr int kPolls = 9;
    QProcess& watcher = lab.startInFinder(
        kDesktop, {kStress, KORVAT_PROGRAM, record.path(), QString::number(kPolls), "--first-rows",
                   QString::number(kDevices + 1)});
    ASSERT_TRUE(watcher.waitForFinished(180'000)) << "the watch did not end";
    ASSERT_TRUE(Lab::WaitForOutput(simulator, "flood sent", 10s)) << "the flood did not end";
    const QRegularExpressionMatch flood =
        QRegularExpression("flood sent (\\d+) datagrams").match(simulator.readAllStandardOutput());
    const long long sent = flood.captured(1).toLongLong();
    EXPECT_GT(sent, 1'000'000) << "not much of a flood";
    const std::vector<QJsonObject> reports = Reports(watcher);
    ASSERT_EQ(reports.size(), 3u * kPolls + 1) << watcher.readAllStandardError().toStdString();

    std::string devices;
    for (int sender = 1; sender <= 2; ++sender) {
        for (int n = sender; n <= kDevices; n += 2) {
            const std::string& address = from[static_cast<std::size_t>(sender)];
            char row[128];
            std::snprintf(row, sizeof row, "%s|%s|dev-%03d|02:00:00:00:00:%02x|1.0.%d|0\n",
                          address.c_str(), address.c_str(), n, n, n);
            devices += row;
        }
    }

    // The most the flood can store of one poll: a first line or a part of the pool for each of
    // its addresses, as if they came one after another, each taking all it may.
    long long floodLines = 0;
    long long floodBytes = 0;
    for (long long k = 1; k <= addresses; ++k) {
        floodLines += std::max<long long>(
            1, std::min<long long>(kMaxLinesPerSenderPerPoll, kPoolLinesPerPoll / k));
        floodBytes += std::max<long long>(
            kMaxFirstLineBytes,
            std::min<long long>(kMaxTextBytesPerSenderPerPoll, kPoolTextBytesPerPoll / k));
    }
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
        EXPECT_LT(report["took"].toDouble(), 1.0) << "poll " << poll << ", " << at.toStdString();
        if (at != "refreshed") continue;
        const QJsonArray rows = report["rows"].toArray();
        std::string shown;
        for (int row = 0; row < std::min<int>(kDevices, static_cast<int>(rows.size())); ++row)
            shown += RowText(rows[row].toArray()) + "\n";
        EXPECT_EQ(shown, devices) << "at poll " << poll;
        // The flood's rows stand after the devices', no more than it may store of each poll,
        // until the last poll it reached, the 4th, has aged out.
        EXPECT_LE(report["row_count"].toInt(), kDevices + 5 * floodLines) << "at poll " << poll;
        if (poll <= 8) {
            EXPECT_GT(report["row_count"].toInt(), kDevices) << "at poll " << poll;
        } else {
            EXPECT_EQ(report["row_count"].toInt(), kDevices) << "at poll " << poll;
        }
    }

    const std::vector<long long> polls = PollTimes(record);
    ASSERT_GE(polls.size(), static_cast<std::size_t>(kPolls));
    long long worst = 0;
    for (std::size_t k = 1; k < kPolls; ++k) {
        const long long gap = polls[k] - polls[k - 1];
        worst = std::max(worst, std::abs(gap - 7777));
        EXPECT_NEAR(gap, 7777, 100) << "between polls " << k << " and " << k + 1;
    }

    // Within what the flood may store of five polls and a small table allow.
    long long bound_kib = 256 * 1024 + 2 * 5 * floodBytes / 1024;
#if defined(__SANITIZE_ADDRESS__)
    bound_kib *= 4;  // shadow memory, red zones and the quarantine of freed blocks
#endif
    const long long peak_kib = reports.back()["peak_rss_kib"].toVariant().toLongLong();
    EXPECT_GT(peak_kib, 0);
    EXPECT_LT(peak_kib, bound_kib);
    EXPECT_EQ(reports.back()["exit"].toInt(-1), 0);
    std::printf(
        "flood from %d addresses: %lld datagrams in 27 s; largest table %d rows; slowest read of "
        "the window %.3f s; polls within %lld ms of their period; peak %lld MiB\n",
        addresses, sent, largest, slowest, worst, peak_kib / 1024);
}

INSTANTIATE_TEST_SUITE_P(Cases, KorvatUnderAFlood,
                         ::testing::Values(FloodCase{"OneHost", 1},
                                           FloodCase{"ManyAddresses", 200}),
                         testing::kCaseName);

}  // namespace
}  // namespace korvat
