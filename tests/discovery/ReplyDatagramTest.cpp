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

// What one poll stores, and in which order senders are admitted. Each step sends `count`
// datagrams from one sender, after ageing the history when it says so, and expects how many of
// them are stored.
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

TEST_P(PollShare, StoresWhatTheFirstLineTheShareAndThePoolAllow) {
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

// A sender's first line of a poll is its own if it is at most 256 bytes. Past it a sender has a
// share of 4,096 lines or 1 MiB of text, and with m senders drawing on the pool, a part of 1/m of
// 16,384 lines and 2 MiB, a datagram counted as 16 bytes longer than its record. A line is
// "10.0.1.1NN," and the record: 11 bytes more than the record.

// Four senders can hold a full share of lines; the fifth's part is 16,384 / 5, 3,276 lines.
// A device answering after them stores its answer, and a second one too: its part is 2,730.
ShareCase FourSendersHoldAFullShareOfLinesAFifthLess() {
    ShareCase share{"FourSendersHoldAFullShareOfLinesAFifthLess", {}};
    for (int n = 0; n < 4; ++n)
        share.steps.push_back({Sender(n), 5000, 40, 4096});
    share.steps.push_back({Sender(4), 5000, 40, 3276});
    share.steps.push_back({Sender(5), 2, 60, 2});
    return share;
}

// Lines of 2,051 bytes are too long to be a first line. The first sender fills its share of text
// (512 lines, 1,050,112 bytes); the second's part is 1 MiB, 2,051 x 510 + 2,056 bytes; the
// third's a third of 2 MiB, 2,051 x 339 + 2,056.
ShareCase LongLinesShareOutThePoolText() {
    return {"LongLinesShareOutThePoolText",
            {{Sender(0), 600, 2040, 512},
             {Sender(1), 600, 2040, 511},
             {Sender(2), 600, 2040, 340},
             {Sender(3), 1, 60, 1}}};
}

// 128 addresses of one host flood a poll: each sends two lines, and then all it can. Their part
// is 16,384 / 128, 128 lines each, so between them they hold all the pool's lines. Still, a
// gateway answering after them for 15 devices stores every answer (its part is 16,384 / 129),
// and so does a device; a flooding address that has had its part stores nothing more until the
// next poll.
ShareCase ManyAddressesFloodingFirstLeaveOthersTheirPart() {
    ShareCase share{"ManyAddressesFloodingFirstLeaveOthersTheirPart", {}};
    for (int n = 0; n < 128; ++n)
        share.steps.push_back({Sender(n), 2, 40, 2});
    for (int n = 0; n < 128; ++n)
        share.steps.push_back({Sender(n), 500, 40, 126});
    share.steps.push_back({Sender(130), 15, 60, 15});
    share.steps.push_back({Sender(131), 1, 60, 1});
    share.steps.push_back({Sender(0), 1, 40, 0});
    share.steps.push_back({Sender(0), 500, 40, 500, true});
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
        FourSendersHoldAFullShareOfLinesAFifthLess(), LongLinesShareOutThePoolText(),
        ManyAddressesFloodingFirstLeaveOthersTheirPart()),
    testing::kCaseName);

// First lines do not draw on the pool: 50,000 devices each answering once leave the whole pool
// to a gateway answering for 4,096 devices behind it.
TEST(PollShare, FirstLinesLeaveThePoolToSendersWithMoreToSay) {
    PollHistory history;
    for (std::uint32_t n = 0; n < 50'000; ++n)
        ASSERT_TRUE(StoreReplyDatagram(history, Address(10, 1, 0, 0) + n, "MS1,dev,1.0")) << n;
    for (std::uint32_t line = 0; line < kMaxLinesPerSenderPerPoll; ++line)
        ASSERT_TRUE(StoreReplyDatagram(history, kDevice, "MS1,behind-" + std::to_string(line)))
            << line;
    EXPECT_EQ(history.ListBox1.count(), 50'000 + static_cast<int>(kMaxLinesPerSenderPerPoll));
}

// 16,384 addresses send two short lines each: 8,192 of them get their second line, and then a
// part of the pool is 2 lines and 256 bytes. A newcomer's first line of 256 bytes is stored
// outside the pool; one of 257 bytes draws on the pool, where it does not fit.
TEST(PollShare, AFirstLineOfUpTo256BytesIsStoredWhenThePoolHasNoRoom) {
    PollHistory history;
    for (std::uint32_t n = 0; n < 16'384; ++n) {
        for (int line = 0; line < 2; ++line)
            StoreReplyDatagram(history, Address(172, 16, 0, 0) + n * 7919,
                               "x" + std::to_string(line));
    }
    EXPECT_EQ(history.ListBox1Senders.poolSenders(), 8192);
    EXPECT_EQ(history.ListBox1.count(), 16'384 + 8192);
    EXPECT_TRUE(StoreReplyDatagram(history, Sender(3), Record(245, 1)));
    EXPECT_FALSE(StoreReplyDatagram(history, Sender(4), Record(246, 2)));
    EXPECT_FALSE(StoreReplyDatagram(history, Sender(3), Record(40, 3)));
}

// A flood from more addresses than a poll counts: the first 65,536 are counted and store a line
// each; a sender past them stores nothing, however short its answer, while one counted already
// stores on. The next poll starts with nobody counted.
TEST(PollShare, APollCountsAtMost65536Senders) {
    PollHistory history;
    ASSERT_EQ(kMaxSendersPerPoll, 65'536);
    for (std::uint32_t n = 0; n < static_cast<std::uint32_t>(kMaxSendersPerPoll); ++n)
        ASSERT_TRUE(StoreReplyDatagram(history, Address(172, 16, 0, 0) + n * 7919, "x")) << n;
    EXPECT_EQ(history.ListBox1Senders.senders(), kMaxSendersPerPoll);
    EXPECT_FALSE(StoreReplyDatagram(history, kDevice, "late"));
    EXPECT_TRUE(StoreReplyDatagram(history, Address(172, 16, 0, 0), "again"));

    history.age();
    EXPECT_EQ(history.ListBox1Senders.senders(), 0);
    EXPECT_EQ(history.ListBox2.count(), kMaxSendersPerPoll + 1);
    EXPECT_TRUE(StoreReplyDatagram(history, kDevice, "on time"));

    std::set<std::string> distinct;
    for (const SharedText& line : history.ListBox2.lines())
        distinct.insert(std::string(line.view().substr(0, line.view().find(','))));
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kMaxSendersPerPoll));
}

}  // namespace
}  // namespace korvat
