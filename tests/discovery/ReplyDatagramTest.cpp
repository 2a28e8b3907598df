#include <gtest/gtest.h>

#include "support/NamedCase.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"

namespace korvat {
namespace {

using testing::PrintTo;

using namespace std::string_literals;

constexpr std::uint32_t Address(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

constexpr std::uint32_t kDevice = Address(10, 0, 0, 7);

struct ReceiveCase {
    const char* name;
    std::uint32_t sender;
    std::string payload;
    const char* stored;  // nullptr: nothing is stored
};

class ReceiveHandler : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveHandler, StoresSenderCommaRecordUnlessEmptyOrThePoll) {
    PollHistory history;
    const bool stored = StoreReplyDatagram(history, GetParam().sender, GetParam().payload);
    if (!GetParam().stored) {
        EXPECT_FALSE(stored);
        EXPECT_EQ(history.ListBox1.count(), 0);
        return;
    }
    ASSERT_TRUE(stored);
    ASSERT_EQ(history.ListBox1.count(), 1);
    EXPECT_EQ(history.ListBox1.lineAt(0).view(), GetParam().stored);
}

const std::string k2048(2048, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveHandler,
    ::testing::Values(ReceiveCase{"Empty", kDevice, "", nullptr},
                      ReceiveCase{"ThePoll", kDevice, "PING", nullptr},
                      ReceiveCase{"PollPlusLineEnd", kDevice, "PING\n", "10.0.0.7,PING\n"},
                      ReceiveCase{"PollPlusNul", kDevice, "PING\0"s, "10.0.0.7,PING"},
                      ReceiveCase{"PollPlusSpace", kDevice, "PING ", "10.0.0.7,PING "},
                      ReceiveCase{"LowerCasePoll", kDevice, "ping", "10.0.0.7,ping"},
                      ReceiveCase{"Record", kDevice, "MS1,dev,10.0.0.7,1.0,02:00:00:00:00:01",
                                  "10.0.0.7,MS1,dev,10.0.0.7,1.0,02:00:00:00:00:01"},
                      ReceiveCase{"NulInside", kDevice, "a,b\0c,d"s, "10.0.0.7,a,b"},
                      ReceiveCase{"NulFirst", kDevice, "\0abc"s, "10.0.0.7,"},
                      ReceiveCase{"LongestAddress", Address(255, 255, 255, 255), "x",
                                  "255.255.255.255,x"},
                      ReceiveCase{"ShortestAddress", 0, "x", "0.0.0.0,x"}),
    testing::kCaseName);

TEST(ReceiveHandler, StoresA2048ByteRecordWhole) {
    PollHistory history;
    ASSERT_TRUE(StoreReplyDatagram(history, kDevice, k2048));
    EXPECT_EQ(history.ListBox1.lineAt(0).view(), "10.0.0.7," + k2048);
}

// What one poll stores, shared out by sender. Each step sends `count` datagrams from one sender,
// after ageing the history when it says so, and expects how many of them are stored.
struct Sends {
    std::uint32_t sender;
    int count;
    int length;  // of each record; 0 sends empty datagrams, -1 the poll itself
    int stored;
    bool newPoll = false;
};

struct ShareCase {
    const char* name;
    std::vector<Sends> steps;
};

// Senders whose address text is 10 characters, "10.0.1.100" and up, so line lengths are known.
constexpr std::uint32_t Sender(int n) {
    return Address(10, 0, 1, 100 + static_cast<std::uint32_t>(n));
}

// Distinct records of the given length, so that nothing depends on equal lines.
std::string Record(int length, int serial) {
    std::string record = "MS1," + std::to_string(serial) + ",";
    record.resize(static_cast<std::size_t>(length), 'r');
    return record;
}

class PollShare : public ::testing::TestWithParam<ShareCase> {};

TEST_P(PollShare, StoresWhatEachSendersShareAndThePollsCapAllow) {
    PollHistory history;
    int serial = 0;
    for (std::size_t k = 0; k < GetParam().steps.size(); ++k) {
        const Sends& step = GetParam().steps[k];
        if (step.newPoll) history.age();
        int stored = 0;
        for (int i = 0; i < step.count; ++i) {
            const std::string payload =
                step.length < 0 ? std::string(kPollPayload) : Record(step.length, ++serial);
            stored += StoreReplyDatagram(history, step.sender, payload) ? 1 : 0;
        }
        EXPECT_EQ(stored, step.stored) << "step " << k + 1;
    }
}

// The share of one sender is 4,096 lines or 1 MiB of text, whichever comes first; a poll holds
// 100,000 lines or 64 MiB from all senders together. A line is "10.0.1.1NN," and the record.
ShareCase ManySendersMeetTheLineCap() {
    // 24 full shares are 98,304 lines; the 25th sender finds room for 1,696 more.
    ShareCase share{"ManySendersMeetTheLineCap", {}};
    for (int n = 0; n < 24; ++n)
        share.steps.push_back({Sender(n), 4096, 40, 4096});
    share.steps.push_back({Sender(24), 4096, 40, 1696});
    share.steps.push_back({Sender(25), 1, 40, 0});
    share.steps.push_back({Sender(25), 1, 40, 1, true});
    return share;
}

ShareCase ManySendersMeetTheTextCap() {
    // Lines of 2,051 bytes: a share is full after 512 (1,050,112 bytes). 63 full shares hold
    // 66,157,056 bytes; the 64th sender's 465th line crosses 64 MiB, and the poll is full.
    ShareCase share{"ManySendersMeetTheTextCap", {}};
    for (int n = 0; n < 63; ++n)
        share.steps.push_back({Sender(n), 600, 2040, 512});
    share.steps.push_back({Sender(63), 600, 2040, 465});
    share.steps.push_back({Sender(64), 1, 10, 0});
    return share;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PollShare,
    ::testing::Values(
        ShareCase{"OneSenderStoresItsShareAndNoMore",
                  {{Sender(0), 5000, 40, 4096}, {Sender(1), 10, 40, 10}, {Sender(0), 1, 40, 0}}},
        ShareCase{"EachAddressHasAShareOfItsOwn",
                  {{Sender(0), 4096, 40, 4096},
                   {Sender(1), 4096, 40, 4096},
                   {Sender(2), 4097, 40, 4096},
                   {Sender(1), 1, 40, 0}}},
        ShareCase{"SendersTakingTurnsEachGetTheirShare",
                  {{Sender(0), 4000, 40, 4000},
                   {Sender(1), 4000, 40, 4000},
                   {Sender(0), 200, 40, 96},
                   {Sender(1), 200, 40, 96}}},
        // Lines of 2,051 bytes: 511 of them are 1,048,061 bytes, under 1 MiB; the 512th is
        // stored and fills the share.
        ShareCase{"LongAnswersFillTheTextShareFirst",
                  {{Sender(0), 1000, 2040, 512}, {Sender(1), 1, 2040, 1}}},
        ShareCase{"EmptyDatagramsAndThePollUseNoShare",
                  {{Sender(0), 5000, 0, 0}, {Sender(0), 5000, -1, 0}, {Sender(0), 5000, 40, 4096}}},
        ShareCase{"TheShareIsWholeAgainAtTheNextPoll",
                  {{Sender(0), 5000, 40, 4096}, {Sender(0), 5000, 40, 4096, true}}},
        ManySendersMeetTheLineCap(), ManySendersMeetTheTextCap()),
    testing::kCaseName);

// A flood from spoofed addresses, each sending once: every address gets its line until the
// poll is full, and the next poll starts with nobody counted.
TEST(PollShare, OneHundredThousandSendersFillThePollAndTheNextPollStartsAfresh) {
    PollHistory history;
    for (std::uint32_t n = 0; n < kMaxLinesPerPoll; ++n)
        ASSERT_TRUE(StoreReplyDatagram(history, Address(172, 16, 0, 0) + n * 7919, "x")) << n;
    EXPECT_EQ(history.ListBox1Senders.senders(), kMaxLinesPerPoll);
    EXPECT_FALSE(StoreReplyDatagram(history, kDevice, "late"));

    history.age();
    EXPECT_EQ(history.ListBox1Senders.senders(), 0);
    EXPECT_EQ(history.ListBox2.count(), kMaxLinesPerPoll);
    for (std::uint32_t line = 0; line < kMaxLinesPerSenderPerPoll; ++line)
        ASSERT_TRUE(
            StoreReplyDatagram(history, Address(172, 16, 0, 0), "y" + std::to_string(line)));
    EXPECT_FALSE(StoreReplyDatagram(history, Address(172, 16, 0, 0), "one more"));
    EXPECT_TRUE(StoreReplyDatagram(history, kDevice, "on time"));

    std::set<std::string> distinct;
    for (const SharedText& line : history.ListBox2.lines())
        distinct.insert(std::string(line.view().substr(0, line.view().find(','))));
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kMaxLinesPerPoll));
}

}  // namespace
}  // namespace korvat
