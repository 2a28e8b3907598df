#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/Lab.h"
#include "support/PollRecord.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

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
    const testing::PollRecord record;
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "1", "--record-polls", record.path(), "--duration", "40"});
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

    record.waitForPolls(3, 25s);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first copy must go on";

    const std::vector<testing::PollRecord::Poll> polls = record.polls();
    ASSERT_EQ(polls.size(), 3u);
    const std::string expected = "from=" + lab.finderAddress() +
                                 ":15192 to=" + lab.broadcastAddress() + " length=4 hex=50494e47";
    for (const auto& poll : polls)
        EXPECT_EQ(poll.route, expected);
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
