#include <gtest/gtest.h>

#include "support/NamedCase.h"

#include <string>

#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"

namespace korvat {
namespace {

using testing::PrintTo;

using namespace std::string_literals;

struct ReceiveCase {
    const char* name;
    std::string payload;
    const char* stored;  // nullptr: nothing is stored
};

class ReceiveHandler : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveHandler, StoresSenderCommaRecordUnlessEmptyOrThePoll) {
    SortedLineList newest;
    const bool stored = StoreReplyDatagram(newest, "10.0.0.7", GetParam().payload);
    if (!GetParam().stored) {
        EXPECT_FALSE(stored);
        EXPECT_EQ(newest.count(), 0);
        return;
    }
    ASSERT_TRUE(stored);
    ASSERT_EQ(newest.count(), 1);
    EXPECT_EQ(newest.lineAt(0).view(), GetParam().stored);
}

const std::string k2048(2048, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveHandler,
    ::testing::Values(ReceiveCase{"Empty", "", nullptr}, ReceiveCase{"ThePoll", "PING", nullptr},
                      ReceiveCase{"PollPlusLineEnd", "PING\n", "10.0.0.7,PING\n"},
                      ReceiveCase{"PollPlusNul", "PING\0"s, "10.0.0.7,PING"},
                      ReceiveCase{"PollPlusSpace", "PING ", "10.0.0.7,PING "},
                      ReceiveCase{"LowerCasePoll", "ping", "10.0.0.7,ping"},
                      ReceiveCase{"Record", "MS1,dev,10.0.0.7,1.0,02:00:00:00:00:01",
                                  "10.0.0.7,MS1,dev,10.0.0.7,1.0,02:00:00:00:00:01"},
                      ReceiveCase{"NulInside", "a,b\0c,d"s, "10.0.0.7,a,b"},
                      ReceiveCase{"NulFirst", "\0abc"s, "10.0.0.7,"}),
    testing::kCaseName);

TEST(ReceiveHandler, StoresA2048ByteRecordWhole) {
    SortedLineList newest;
    ASSERT_TRUE(StoreReplyDatagram(newest, "10.0.0.7", k2048));
    EXPECT_EQ(newest.lineAt(0).view(), "10.0.0.7," + k2048);
}

TEST(ReceiveHandler, AFullPollDropsFurtherAnswersUntilTheNextPoll) {
    PollHistory history;
    const std::string record = "MS1,dev,10.0.0.7,1.0,02:00:00:00:00:07";
    for (int i = 0; i < kMaxLinesPerPoll; ++i) {
        ASSERT_TRUE(StoreReplyDatagram(history.ListBox1, "10.0.0.7", record));
    }
    EXPECT_FALSE(StoreReplyDatagram(history.ListBox1, "10.0.0.8", record));
    EXPECT_EQ(history.ListBox1.count(), kMaxLinesPerPoll);
    history.age();
    EXPECT_TRUE(StoreReplyDatagram(history.ListBox1, "10.0.0.8", record));

    // The text limit comes first for long answers.
    history.age();
    const std::string longest(kMaxDatagramSize, 'x');
    int stored = 0;
    while (StoreReplyDatagram(history.ListBox1, "10.0.0.7", longest))
        ++stored;
    EXPECT_EQ(static_cast<std::size_t>(stored),
              (kMaxTextBytesPerPoll + longest.size() + 9) / (longest.size() + 9));
}

}  // namespace
}  // namespace korvat
