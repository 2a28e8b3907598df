#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "web/ConnectionDeadlines.h"

namespace korvat::web {
namespace {

using Stage = ConnectionStage;

// A connection's two ends, as a socket pair: the server's end is handed to the deadlines, and
// the client's end tells whether it was shut down.
class Pair {
public:
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_.data()), 0); }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    ~Pair() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    int server() const { return ends_[0]; }
    bool shutDown() const {
        char byte;
        return ::recv(ends_[1], &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    std::array<int, 2> ends_{};
};

// Brings a connection to a stage as the server's callbacks would.
void Enter(ConnectionDeadlines& deadlines, const void* connection, Stage stage) {
    switch (stage) {
        case Stage::Opened:
            break;
        case Stage::Waiting:
        case Stage::Kept:
            deadlines.lineRead(connection);
            deadlines.requestRead(connection);
            deadlines.answered(connection, stage == Stage::Kept);
            break;
        case Stage::Requesting:
            deadlines.lineRead(connection);
            break;
        case Stage::Answering:
            deadlines.lineRead(connection);
            deadlines.requestRead(connection);
            break;
    }
}

struct RoomCase {
    const char* name;
    std::vector<Stage> holders;  // opened in this order, each a little after the one before
    int closed;                  // which holder makes room for a newcomer; -1: the newcomer
};

void PrintTo(const RoomCase& room, std::ostream* out) {
    *out << room.name;
}

class NewcomerWhenFull : public ::testing::TestWithParam<RoomCase> {};

TEST_P(NewcomerWhenFull, ClosesTheOneThatHasWaitedLongestWithoutARequest) {
    ServerLimits limits;
    limits.connections = static_cast<unsigned>(GetParam().holders.size());
    // No deadline passes during the test, however loaded the machine.
    limits.firstLineSeconds = limits.requestSeconds = limits.answerSeconds = 600;
    ConnectionDeadlines deadlines(limits);
    std::vector<Pair> pairs(GetParam().holders.size() + 1);
    for (std::size_t i = 0; i < GetParam().holders.size(); ++i) {
        deadlines.opened(&pairs[i], pairs[i].server());
        Enter(deadlines, &pairs[i], GetParam().holders[i]);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // distinct times
    }
    for (const Pair& pair : pairs)
        ASSERT_FALSE(pair.shutDown()) << "closed while there was room";

    deadlines.opened(&pairs.back(), pairs.back().server());
    const int closed =
        GetParam().closed < 0 ? static_cast<int>(GetParam().holders.size()) : GetParam().closed;
    for (int i = 0; i < static_cast<int>(pairs.size()); ++i)
        EXPECT_EQ(pairs[i].shutDown(), i == closed) << "connection " << i;
    EXPECT_EQ(deadlines.holding(), GetParam().holders.size());
    for (const Pair& pair : pairs)
        deadlines.closed(&pair);
    EXPECT_EQ(deadlines.holding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, NewcomerWhenFull,
    ::testing::Values(
        RoomCase{"OldestNew", {Stage::Opened, Stage::Opened, Stage::Opened}, 0},
        // A client served a page keeps its connection while a silent one can go.
        RoomCase{"NewerNewBeforeKept", {Stage::Kept, Stage::Opened, Stage::Opened}, 1},
        RoomCase{"OldestOfTwoKept", {Stage::Kept, Stage::Kept, Stage::Answering}, 0},
        RoomCase{"OlderWaitingBeforeNew", {Stage::Answering, Stage::Waiting, Stage::Opened}, 1},
        // One trickling its request goes before a newer one still to send its line.
        RoomCase{
            "OlderRequestingBeforeNew", {Stage::Requesting, Stage::Answering, Stage::Opened}, 0},
        RoomCase{"OldestRequesting", {Stage::Answering, Stage::Requesting, Stage::Requesting}, 1},
        // Every other is being served: the newcomer is the one to go.
        RoomCase{"AllAnswering", {Stage::Answering, Stage::Answering}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionDeadlines, ANewConnectionThatSendsNothingIsClosedPastItsDeadline) {
    ServerLimits limits;
    limits.firstLineSeconds = 1;
    ConnectionDeadlines deadlines(limits);
    Pair silent, served;
    deadlines.opened(&silent, silent.server());
    deadlines.opened(&served, served.server());
    Enter(deadlines, &served, Stage::Kept);
    // The deadline is 1 s and the sweep looks every quarter of a second; 5 s is far past it.
    for (int i = 0; i < 50 && !silent.shutDown(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(silent.shutDown());
    EXPECT_FALSE(served.shutDown()) << "a connection served a page is kept for far longer";
    deadlines.closed(&silent);
    deadlines.closed(&served);
}

}  // namespace
}  // namespace korvat::web
