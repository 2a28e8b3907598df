#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/Lab.h"
#include "support/PollRecord.h"
#include "support/Sanitized.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The real program in the lab, as a technician would run it: the first poll a second after
// start, then one every 7777 ms, each from port 15192 to the subnet's broadcast address.
TEST(KorvatInTheLab, PollsOnSchedule) {
    KORVAT_SKIP_WITHOUT_LAB();
    Lab lab;
    const testing::PollRecord record;
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "1", "--record-polls", record.path(), "--duration", "40"});
    ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s));

    const long long started = NowMs();
    QProcess& korvat = lab.startInFinder(KORVAT_PROGRAM);
    ASSERT_TRUE(korvat.waitForStarted(5000));
    record.waitForPolls(3, 30s);
    EXPECT_EQ(korvat.state(), QProcess::Running);

    const std::vector<testing::PollRecord::Poll> polls = record.polls();
    ASSERT_EQ(polls.size(), 3u);
    const std::string expected = "from=" + lab.finderAddress() +
                                 ":15192 to=" + lab.broadcastAddress() + " length=4 hex=50494e47";
    for (const auto& poll : polls)
        EXPECT_EQ(poll.route, expected);
    std::printf("first poll %lld ms after start, then %lld and %lld ms apart\n",
                polls[0].realtimeMs - started, polls[1].realtimeMs - polls[0].realtimeMs,
                polls[2].realtimeMs - polls[1].realtimeMs);
    // The first poll leaves about a second after start, or at once when start-up took longer:
    // the start of a process adds a little, and several times that under the sanitizers.
    EXPECT_GE(polls[0].realtimeMs - started, 900);
    EXPECT_LE(polls[0].realtimeMs - started, testing::kSanitizedBuild ? 5000 : 2000);
    EXPECT_NEAR(polls[1].realtimeMs - polls[0].realtimeMs, 7777, 60);
    EXPECT_NEAR(polls[2].realtimeMs - polls[1].realtimeMs, 7777, 60);
}

}  // namespace
}  // namespace korvat
