#include "web/ConnectionDeadlines.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>

namespace korvat::web {

namespace {

// How often deadlines are looked at: a small part of the shortest one.
constexpr auto kSweepPeriod = std::chrono::milliseconds(250);
// How many connections must have gone (and at least three in four of those there were) before
// free memory is handed back.
constexpr std::size_t kTrimAfter = 64;

}  // namespace

ConnectionDeadlines::ConnectionDeadlines(const ServerLimits& limits)
    : limits_(limits), slots_(limits.connections), sweeper_([this] { sweep(); }) {}

ConnectionDeadlines::~ConnectionDeadlines() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    sweeper_.join();
}

void ConnectionDeadlines::shutDown(Connection& connection) {
    // The socket stays open until the library is told the connection closed (closed() waits
    // for this lock), so it is still this connection's.
    ::shutdown(connection.socket, SHUT_RDWR);
    connection.socket = -1;
    --holding_;
}

void ConnectionDeadlines::opened(const void* connection, int socket) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    auto& added = connections_[connection];
    added = {socket, {ConnectionStage::Opened, now}};
    if (socket < 0) return;
    ++holding_;
    if (holding_ <= slots_) return;
    // Every slot is taken: the one that has waited longest without a request makes room, or,
    // when every other is being served, the newcomer goes.
    Connection* leaving = nullptr;
    for (auto& [key, held] : connections_) {
        if (key == connection || held.socket < 0 || !MayMakeRoom(held.slot.stage)) continue;
        if (leaving == nullptr || MakesRoomBefore(held.slot, leaving->slot)) leaving = &held;
    }
    shutDown(leaving != nullptr ? *leaving : added);
}

void ConnectionDeadlines::enter(const void* connection, ConnectionStage stage) {
    const std::lock_guard lock(mutex_);
    if (const auto found = connections_.find(connection); found != connections_.end())
        found->second.slot = {stage, std::chrono::steady_clock::now()};
}

void ConnectionDeadlines::lineRead(const void* connection) {
    enter(connection, ConnectionStage::Requesting);
}

void ConnectionDeadlines::requestRead(const void* connection) {
    enter(connection, ConnectionStage::Answering);
}

void ConnectionDeadlines::answered(const void* connection, bool page) {
    enter(connection, page ? ConnectionStage::Kept : ConnectionStage::Waiting);
}

void ConnectionDeadlines::closed(const void* connection) {
    const std::lock_guard lock(mutex_);
    if (const auto found = connections_.find(connection); found != connections_.end()) {
        if (found->second.socket >= 0) --holding_;
        connections_.erase(found);
    }
    // A table that once held thousands gives its memory back when they have gone.
    if (connections_.size() < connections_.bucket_count() / 8) connections_.rehash(0);
}

void ConnectionDeadlines::setSlots(std::size_t slots) {
    const std::lock_guard lock(mutex_);
    slots_ = slots;
}

std::size_t ConnectionDeadlines::holding() const {
    const std::lock_guard lock(mutex_);
    return holding_;
}

void ConnectionDeadlines::sweep() {
    ::pthread_setname_np(::pthread_self(), "korvat-deadline");
    std::unique_lock lock(mutex_);
    std::size_t peak = 0;
    while (!wake_.wait_for(lock, kSweepPeriod, [this] { return stopping_; })) {
        const auto now = std::chrono::steady_clock::now();
        for (auto& [connection, held] : connections_) {
            if (held.socket >= 0 && now - held.slot.since > StageDeadline(held.slot.stage, limits_))
                shutDown(held);
        }
        // Thousands of connections leave the heap in pieces that malloc keeps for later; once
        // most have gone, its free pages go back to the system, so that memory comes back down.
        peak = std::max(peak, connections_.size());
        if (peak >= connections_.size() + kTrimAfter && connections_.size() <= peak / 4) {
            peak = connections_.size();
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
        }
    }
}

}  // namespace korvat::web
