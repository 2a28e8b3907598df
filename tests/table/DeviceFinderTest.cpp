#include <gtest/gtest.h>

#include <string>

#include "base/Failure.h"
#include "discovery/ReplyDatagram.h"
#include "table/DeviceFinder.h"

namespace korvat {
namespace {

constexpr std::uint32_t kDevice = 10u << 24 | 7;  // 10.0.0.7

std::string Cells(const DeviceRow& row) {
    std::string text;
    for (int column = 0; column < DeviceColumnCount; ++column)
        text += std::string(row.cell(column)) + "|";
    return text + "timeout " + std::to_string(row.timeout);
}

// What reaches the refresh and what counts as dropped: the poll and empty datagrams store
// nothing by design and are no answers; an answer past the sender's share is.
TEST(DeviceFinder, StoresAnswersAndCountsOnlyAnswersItDropped) {
    DeviceFinder finder({.bindPort = 0, .pollPort = 0, .firstPollDelayMs = 0});
    EXPECT_TRUE(finder.receive({"MS1,cam,10.0.0.7,1.0,02:00:00:00:00:01", kDevice, 15192}));
    EXPECT_FALSE(finder.receive({"PING", kDevice, 15192}));
    EXPECT_FALSE(finder.receive({"", kDevice, 15192}));
    EXPECT_EQ(finder.droppedAnswers(), 0u);
    for (std::uint32_t n = 1; n < kMaxLinesPerSenderPerPoll; ++n)
        ASSERT_TRUE(finder.receive({"MS1,x", kDevice, 15192}));
    EXPECT_FALSE(finder.receive({"MS1,one too many", kDevice, 15192}));
    EXPECT_EQ(finder.droppedAnswers(), 1u);

    const std::vector<DeviceRow> rows = finder.refreshTick();
    ASSERT_EQ(rows.size(), kMaxLinesPerSenderPerPoll);
    EXPECT_EQ(Cells(rows.front()), "10.0.0.7|10.0.0.7|cam|02:00:00:00:00:01|1.0|0|timeout 0");
}

// A poll whose send fails still ages the lists and counts as a poll; it arms no refresh and
// is counted as failed. The endpoint here was never opened, so every send fails.
TEST(DeviceFinder, AFailedSendAgesCountsAndArmsNoRefresh) {
    DeviceFinder finder({.bindPort = 0, .pollPort = 15192, .firstPollDelayMs = 0});
    finder.receive({"MS1,cam", kDevice, 15192});
    bool afterSend = false;
    EXPECT_THROW(finder.pollTick("10.0.0.255", [&] { afterSend = true; }), Failure);
    EXPECT_FALSE(afterSend);
    EXPECT_EQ(finder.polls(), 1);
    EXPECT_EQ(finder.failedSends(), 1);
    EXPECT_FALSE(finder.refreshTimer.enabled());
    EXPECT_EQ(finder.pollTimer.interval(), kPollPeriodMs);
    EXPECT_EQ(finder.history.ListBox1.count(), 0);
    EXPECT_EQ(finder.history.ListBox2.count(), 1);
}

// Polling several networks, nothing keeps the refresh from coming: not a send that fails, not
// a destination that could not be had. Each entry says why it was not sent, a reason given
// beforehand stays as it was, and the poll counts once as failed.
TEST(DeviceFinder, APollToEachArmsTheRefreshWhateverItsSendsDo) {
    DeviceFinder finder({.bindPort = 0, .pollPort = 15192, .firstPollDelayMs = 0});
    finder.receive({"MS1,cam", kDevice, 15192});
    std::vector<DeviceFinder::PollSend> sends = {
        {"10.0.0.255", ""}, {"", "interface 'eth2' is down"}, {"10.1.0.255", ""}};
    finder.pollTickEach(sends);
    EXPECT_NE(sends[0].failure, "");
    EXPECT_EQ(sends[1].failure, "interface 'eth2' is down");
    EXPECT_NE(sends[2].failure, "");
    EXPECT_EQ(finder.polls(), 1);
    EXPECT_EQ(finder.failedSends(), 1);
    EXPECT_TRUE(finder.refreshTimer.enabled());
    EXPECT_EQ(finder.pollTimer.interval(), kPollPeriodMs);
    EXPECT_EQ(finder.history.ListBox2.count(), 1);
    const std::vector<DeviceRow> rows = finder.refreshTick();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().timeout, -1);
}

}  // namespace
}  // namespace korvat
