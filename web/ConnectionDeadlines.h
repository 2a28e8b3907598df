#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "web/ConnectionStage.h"
#include "web/ServerLimits.h"

namespace korvat::web {

// The deadlines of each connection's stage, and its slot. The HTTP library's own timeout counts
// only idle time, so a client that sends its request a byte every few seconds, or reads its
// answer as slowly, would hold its connection for ever; and a library at its connection limit
// leaves newcomers in the kernel's backlog while idle connections hold every slot. Here each
// stage has its deadline (ConnectionStage), and when more than `connections` are open a
// newcomer makes room: the connection that has waited longest without a request in progress is
// closed. Closing is a shutdown of the socket; the library, seeing it end, closes the
// connection as usual.
class ConnectionDeadlines {
public:
    explicit ConnectionDeadlines(const ServerLimits& limits);
    ConnectionDeadlines(const ConnectionDeadlines&) = delete;
    ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;
    ~ConnectionDeadlines();

    // From the library's callbacks, on its threads. `connection` only names one.
    void opened(const void* connection, int socket);
    void lineRead(const void* connection);     // the request line is in
    void requestRead(const void* connection);  // the request is whole: checked, then answered
    // The answer is sent; a connection served a page is kept for the next scrape.
    void answered(const void* connection, bool page);
    // Before the library closes the socket: from then on it is never touched here.
    void closed(const void* connection);

    // How many may be open before a newcomer makes room; at first limits.connections.
    void setSlots(std::size_t slots);
    // Connections open and not yet shut down here.
    std::size_t holding() const;

private:
    struct Connection {
        int socket;  // -1 once shut down here
        SlotHolder slot;
    };
    void sweep();
    void enter(const void* connection, ConnectionStage stage);
    void shutDown(Connection& connection);

    const ServerLimits limits_;
    mutable std::mutex mutex_;  // held only to look up or change entries, never while serving
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_map<const void*, Connection> connections_;
    std::size_t slots_;
    std::size_t holding_ = 0;
    std::thread sweeper_;
};

}  // namespace korvat::web
