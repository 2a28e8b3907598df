#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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

// What anyone on the subnet could send to korvat's port: datagrams of every size up to 2048
// bytes, answers and garbage mixed, as fast as one socket sends them, from a thread that has
// joined the lab's devices namespace. Ends after `limit`, or when stopped.
class Flood {
public:
    Flood(const std::string& networkNamespace, const std::string& from, const std::string& to,
          std::chrono::seconds limit)
        : thread_([=, this] { run(networkNamespace, from, to, limit); }) {}
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    ~Flood() {
        stop_ = true;
        thread_.join();
    }

    long long sent() const { return sent_; }
    const std::string& failure() const { return failure_; }

private:
    static std::vector<std::string> Payloads() {
        std::mt19937 random(2048);
        std::vector<std::string> payloads;
        auto bytes = [&](std::size_t length) {
            std::string text(length, '\0');
            for (char& c : text)
                c = static_cast<char>(random());
            return text;
        };
        for (int i = 0; i < 512; ++i) {
            switch (i % 8) {
                case 0:
                    payloads.push_back(bytes(1 + random() % kMaxDatagramSize));
                    break;
                case 1:
                    payloads.push_back("MS1,flood,10.0.0.1,1.0,02:00:00:00:00:00," +
                                       std::string(random() % 1800, 'f'));
                    break;
                case 2:
                    payloads.push_back(std::string(kMaxDatagramSize, 'x'));
                    break;
                case 3:
                    payloads.push_back(i % 16 == 3 ? "PING" : "");
                    break;
                case 4:
                    payloads.push_back("a,\"b\"\",\"" + bytes(random() % 64) +
                                       std::string("\0tail", 5));
                    break;
                case 5:
                    payloads.push_back(std::string(1, static_cast<char>(random())));
                    break;
                case 6:
                    payloads.push_back(std::string(3000, ','));  // longer than korvat takes
                    break;
                default:
                    payloads.push_back("MS1,short");
            }
        }
        return payloads;
    }

    void run(const std::string& networkNamespace, const std::string& from, const std::string& to,
             std::chrono::seconds limit) {
        const int ns = ::open(("/run/netns/" + networkNamespace).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
            failure_ = "cannot join " + networkNamespace;
            if (ns >= 0) ::close(ns);
            return;
        }
        ::close(ns);
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(15192);
        ::inet_pton(AF_INET, to.c_str(), &destination.sin_addr);
        if (socket < 0 ||
            ::bind(socket, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            failure_ = "cannot send from " + from;
            if (socket >= 0) ::close(socket);
            return;
        }
        // Most answers carry a count of their own, so nearly every line is a new one.
        std::vector<std::string> payloads = Payloads();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        constexpr long long kMostDatagrams = 100'000'000;
        for (long long n = 0; n < kMostDatagrams && !stop_; ++n) {
            std::string& payload = payloads[static_cast<std::size_t>(n) % payloads.size()];
            if (payload.size() >= 24 && payload != "PING") {
                std::snprintf(payload.data() + 4, 17, "%016llx", n);
                payload[20] = ',';
            }
            if (::sendto(socket, payload.data(), payload.size(), 0,
                         reinterpret_cast<const sockaddr*>(&destination),
                         sizeof destination) >= 0) {
                ++sent_;
            }
            if (n % 512 == 0 && std::chrono::steady_clock::now() > deadline) break;
        }
        ::close(socket);
    }

    std::atomic<bool> stop_{false};
    std::atomic<long long> sent_{0};
    std::string failure_;
    std::thread thread_;
};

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
    QProcess& simulator = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "3", "--record-polls", record.path(), "--duration", "90"});
    ASSERT_TRUE(Lab::WaitForOutput(simulator, "listening", 10s));

    constexpr int kPolls = 5;
    QProcess& watcher = lab.startInFinder(
        kDesktop, {kStress, KORVAT_PROGRAM, record.path(), QString::number(kPolls)});
    ASSERT_TRUE(record.waitForPolls(1, 20s)) << "korvat never polled";
    long long sent = 0;
    {
        Flood flood(lab.name() + "-devices", lab.deviceAddresses()[1], lab.finderAddress(), 30s);
        ASSERT_TRUE(watcher.waitForFinished(180'000)) << "the watch did not end";
        sent = flood.sent();
        EXPECT_EQ(flood.failure(), "");
    }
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
