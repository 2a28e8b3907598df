#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace korvat::web {

// Deadlines the HTTP library does not keep by itself: its timeout counts only idle time, so a
// client that sends its request a byte every few seconds, or reads its answer as slowly, would
// hold its connection for ever. Each connection gets a time to send a whole request (from its
// start, or from the end of its last answer) and a time to take its answer; past either, its
// socket is shut down, and the library, seeing it end, closes the connection as usual.
class ConnectionDeadlines {
public:
    ConnectionDeadlines(std::chrono::seconds request, std::chrono::seconds answer);
    ConnectionDeadlines(const ConnectionDeadlines&) = delete;
    ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;
    ~ConnectionDeadlines();

    // From the library's callbacks, on its threads. `connection` only names one.
    void opened(const void* connection, int socket);
    void requestRead(const void* connection);  // the answer begins
    void answered(const void* connection);     // the next request begins
    // Before the library closes the socket: from then on it is never touched here.
    void closed(const void* connection);

private:
    struct Connection {
        int socket;
        bool answering;
        std::chrono::steady_clock::time_point since;
    };
    void sweep();
    void restart(const void* connection, bool answering);

    const std::chrono::seconds request_;
    const std::chrono::seconds answer_;
    std::mutex mutex_;  // held only to look up or change an entry, never while serving
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_map<const void*, Connection> connections_;
    std::thread sweeper_;
};

}  // namespace korvat::web
