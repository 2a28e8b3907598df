#pragma once

#include <cstddef>

namespace korvat::web {

// What one client, or all of them together, may take of the metrics server. Prometheus needs
// one connection and a request of a few hundred bytes; everything past these is refused
// cheaply by the HTTP library before it costs us more.
struct ServerLimits {
    // Open connections in all; past it a new one is accepted and closed at once.
    unsigned connections = 64;
    // Open connections from one client address, so one host cannot take them all.
    unsigned connectionsPerAddress = 8;
    // Seconds a connection may send and read nothing (idle keep-alive, a stalled request, a
    // client that stops reading) before it is closed.
    unsigned idleSeconds = 10;
    // Seconds to send a whole request (from the connection's start or the end of its last
    // answer), however steadily it trickles in, and to take a whole answer.
    unsigned requestSeconds = 10;
    unsigned answerSeconds = 30;
    // Memory per connection for the request line, the headers and the response's headers: a
    // request past it is answered 431 (header) or 414 (URL) and closed.
    std::size_t connectionMemory = 16 * 1024;
    // Connections waiting in the kernel to be accepted.
    unsigned listenBacklog = 64;
    // Threads that serve; a slow password check holds up only the connections of its thread.
    unsigned threads = 2;
};

}  // namespace korvat::web
