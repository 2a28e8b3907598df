#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "web/ConnectionStage.h"

namespace korvat::web {
namespace {

using std::chrono::seconds;
using Stage = ConnectionStage;

const auto kT0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);

struct RoomCase {
    const char* name;
    SlotHolder first;  // expected to make room before `second`
    SlotHolder second;
};

void PrintTo(const RoomCase& room, std::ostream* out) {
    *out << room.name;
}

class MakesRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(MakesRoom, FirstGoesBeforeSecondAndNeverTheOtherWay) {
    EXPECT_TRUE(MakesRoomBefore(GetParam().first, GetParam().second));
    EXPECT_FALSE(MakesRoomBefore(GetParam().second, GetParam().first));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, MakesRoom,
    ::testing::Values(
        // A kept connection goes last, even when it has been kept far longer than a new one has
        // waited.
        RoomCase{"NewBeforeOlderKept", {Stage::Opened, kT0 + seconds(5)}, {Stage::Kept, kT0}},
        RoomCase{"WaitingBeforeOlderKept", {Stage::Waiting, kT0 + seconds(5)}, {Stage::Kept, kT0}},
        RoomCase{
            "RequestingBeforeOlderKept", {Stage::Requesting, kT0 + seconds(5)}, {Stage::Kept, kT0}},
        // The others by how long they have waited alone, whatever their stage: one trickling
        // its request goes before a newer one still to send its line.
        RoomCase{"OlderRequestingBeforeNew",
                 {Stage::Requesting, kT0},
                 {Stage::Opened, kT0 + seconds(1)}},
        RoomCase{"OlderNewBeforeRequesting",
                 {Stage::Opened, kT0},
                 {Stage::Requesting, kT0 + seconds(1)}},
        RoomCase{"OlderWaitingBeforeRequesting",
                 {Stage::Waiting, kT0},
                 {Stage::Requesting, kT0 + seconds(1)}},
        RoomCase{"OlderKeptFirst", {Stage::Kept, kT0}, {Stage::Kept, kT0 + seconds(1)}},
        RoomCase{"OlderNewFirst", {Stage::Opened, kT0}, {Stage::Opened, kT0 + seconds(1)}},
        RoomCase{
            "OlderOfNewAndWaitingFirst", {Stage::Waiting, kT0}, {Stage::Opened, kT0 + seconds(1)}},
        RoomCase{"OlderRequestingFirst",
                 {Stage::Requesting, kT0},
                 {Stage::Requesting, kT0 + seconds(1)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionStage, OnlyAConnectionBeingServedNeverMakesRoom) {
    EXPECT_TRUE(MayMakeRoom(Stage::Opened));
    EXPECT_TRUE(MayMakeRoom(Stage::Waiting));
    EXPECT_TRUE(MayMakeRoom(Stage::Kept));
    EXPECT_TRUE(MayMakeRoom(Stage::Requesting));
    EXPECT_FALSE(MayMakeRoom(Stage::Answering));
}

TEST(ConnectionStage, EachStageHasItsDeadline) {
    ServerLimits limits;
    limits.firstLineSeconds = 2;
    limits.keptSeconds = 120;
    limits.requestSeconds = 10;
    limits.answerSeconds = 30;
    EXPECT_EQ(StageDeadline(Stage::Opened, limits), seconds(2));
    EXPECT_EQ(StageDeadline(Stage::Waiting, limits), seconds(2));
    EXPECT_EQ(StageDeadline(Stage::Kept, limits), seconds(120));
    EXPECT_EQ(StageDeadline(Stage::Requesting, limits), seconds(10));
    EXPECT_EQ(StageDeadline(Stage::Answering, limits), seconds(30));
}

}  // namespace
}  // namespace korvat::web
