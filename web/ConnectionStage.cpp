#include "web/ConnectionStage.h"

namespace korvat::web {

namespace {

// Lower makes room first.
int RoomRank(ConnectionStage stage) {
    switch (stage) {
        case ConnectionStage::Opened:
        case ConnectionStage::Waiting:
        case ConnectionStage::Requesting:
            return 0;
        case ConnectionStage::Kept:
            return 1;
        case ConnectionStage::Answering:
            break;
    }
    return 2;
}

}  // namespace

std::chrono::seconds StageDeadline(ConnectionStage stage, const ServerLimits& limits) {
    switch (stage) {
        case ConnectionStage::Opened:
        case ConnectionStage::Waiting:
            return std::chrono::seconds(limits.firstLineSeconds);
        case ConnectionStage::Kept:
            return std::chrono::seconds(limits.keptSeconds);
        case ConnectionStage::Requesting:
            return std::chrono::seconds(limits.requestSeconds);
        case ConnectionStage::Answering:
            break;
    }
    return std::chrono::seconds(limits.answerSeconds);
}

bool MayMakeRoom(ConnectionStage stage) {
    return stage != ConnectionStage::Answering;
}

bool MakesRoomBefore(const SlotHolder& a, const SlotHolder& b) {
    const int rankA = RoomRank(a.stage);
    const int rankB = RoomRank(b.stage);
    // At equal rank the earlier time wins: Waiting since 10 s goes before Requesting since 20 s,
    // but Kept since 30 s goes before both.
    return rankA != rankB ? rankA < rankB : a.since < b.since;
}

}  // namespace korvat::web
