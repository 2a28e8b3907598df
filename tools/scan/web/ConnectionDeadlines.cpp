#include "tools/scan/web/ConnectionDeadlines.h"

#include <sys/socket.h>

namespace korvat::web {

ConnectionDeadlines::ConnectionDeadlines(std::chrono::seconds request, std::chrono::seconds answer)
    : request_(request), answer_(answer), sweeper_([this] { sweep(); }) {}

ConnectionDeadlines::~ConnectionDeadlines() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    sweeper_.join();
}

void ConnectionDeadlines::opened(const void* connection, int socket) {
    const std::lock_guard lock(mutex_);
    connections_[connection] = {socket, false, std::chrono::steady_clock::now()};
}

void ConnectionDeadlines::restart(const void* connection, bool answering) {
    const std::lock_guard lock(mutex_);
    if (const auto found = connections_.find(connection); found != connections_.end()) {
        found->second.answering = answering;
        found->second.since = std::chrono::steady_clock::now();
    }
}

void ConnectionDeadlines::requestRead(const void* connection) {
    restart(connection, true);
}

void ConnectionDeadlines::answered(const void* connection) {
    restart(connection, false);
}

void ConnectionDeadlines::closed(const void* connection) {
    const std::lock_guard lock(mutex_);
    connections_.erase(connection);
}

void ConnectionDeadlines::sweep() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
        const auto now = std::chrono::steady_clock::now();
        for (auto& [connection, state] : connections_) {
            if (state.socket >= 0 && now - state.since > (state.answering ? answer_ : request_)) {
                // The socket stays open until the library is told the connection closed
                // (closed() waits for this lock), so it is still this connection's.
                ::shutdown(state.socket, SHUT_RDWR);
                state.socket = -1;
            }
        }
    }
}

}  // namespace korvat::web
