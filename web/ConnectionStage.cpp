#include "web/ConnectionStage.h"

namespace korvat::web {

namespace {

// Lower makes room first.
int RoomRank(ConnectionStage stage) {
    return stage == ConnectionStage::Kept ? 1 : stage == ConnectionStage::Answering ? 2 : 0;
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
    return rankA != rankB ? rankA < rankB : a.since < b.since;
}

}  // namespace korvat::web
