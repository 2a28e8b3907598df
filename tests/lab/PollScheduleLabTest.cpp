#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Lab.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

struct RecordedPoll {
    long long realtimeMs;
    std::string rest;  // sender, destination, length and bytes
};

std::vector<RecordedPoll> ReadPolls(const QString& path) {
    QFile file(path);
    std::vector<RecordedPoll> polls;
    if (!file.open(QIODevice::ReadOnly)) return polls;
    std::istringstream lines(file.readAll().toStdString());
    const std::regex line_format(R"(realtime_ms=(\d+) monotonic_ms=\d+ (.*))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, line_format)) {
            polls.push_back({std::stoll(match[1]), match[2]});
        }
    }
    return polls;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The real program in the lab, as a technician would run it: one copy polls on schedule, a
// second copy on the same host fails to start and leaves the first undisturbed.
TEST(KorvatInTheLab, PollsOnScheduleAndASecondCopyEndsWith1) {
    KORVAT_SKIP_WITHOUT_LAB();
    Lab lab;
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString record = directory.filePath("polls.txt");
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "1", "--record-polls", record, "--duration", "40"});
    ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s));

    const long long started = NowMs();
    QProcess& first = lab.startInFinder(KORVAT_PROGRAM);
    ASSERT_TRUE(first.waitForStarted(5000));
    QThread::msleep(1500);

    const Lab::Run second = lab.runInFinder(KORVAT_PROGRAM, {}, 15s);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.errors.find("Could not bind socket. Address and port are already in use."),
              std::string::npos)
        << second.errors;

    QElapsedTimer waited;
    waited.start();
    while (ReadPolls(record).size() < 3 && waited.elapsed() < 25'000)
        QThread::msleep(100);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first copy must go on";

    const std::vector<RecordedPoll> polls = ReadPolls(record);
    ASSERT_EQ(polls.size(), 3u);
    const std::string expected = "from=" + lab.finderAddress() +
                                 ":15192 to=" + lab.broadcastAddress() + " length=4 hex=50494e47";
    for (const RecordedPoll& poll : polls)
        EXPECT_EQ(poll.rest, expected);
    std::printf("first poll %lld ms after start, then %lld and %lld ms apart\n",
                polls[0].realtimeMs - started, polls[1].realtimeMs - polls[0].realtimeMs,
                polls[2].realtimeMs - polls[1].realtimeMs);
    // The first poll leaves about a second after start; process start-up adds a little.
    EXPECT_GE(polls[0].realtimeMs - started, 900);
    EXPECT_LE(polls[0].realtimeMs - started, 2000);
    EXPECT_NEAR(polls[1].realtimeMs - polls[0].realtimeMs, 7777, 60);
    EXPECT_NEAR(polls[2].realtimeMs - polls[1].realtimeMs, 7777, 60);
}

}  // namespace
}  // namespace korvat
