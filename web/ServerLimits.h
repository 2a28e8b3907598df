#pragma once

#include <cstddef>

namespace korvat::web {

// What one client, or all of them together, may take of the metrics server. Prometheus needs
// one connection and a request of a few hundred bytes; everything past these is refused
// cheaply before it costs us more.
struct ServerLimits {
    // Open connections in all. Far more than a network's hosts times the per-address limit; when
    // they are all taken, a newcomer closes the one that has waited longest for a request.
    unsigned connections = 2048;
    // Open connections from one client address, so one host cannot take them all; past it a
    // new one is accepted and closed at once.
    unsigned connectionsPerAddress = 8;
    // Seconds a new connection has for its TLS handshake and its request's first line;
    // Prometheus sends at once.
    unsigned firstLineSeconds = 2;
    // Seconds a connection that has been served a page may wait for its next request, so that
    // Prometheus reuses it at the next scrape (its client keeps idle connections for 90 s).
    // Any other answer leaves the next request firstLineSeconds.
    unsigned keptSeconds = 120;
    // Seconds for the rest of a request after its first line, however steadily it trickles in,
    // and for taking a whole answer, however slowly it is read.
    unsigned requestSeconds = 10;
    unsigned answerSeconds = 30;
    // Memory per connection for the request line, the headers and the response's headers: a
    // request past it is answered 431 (header) or 414 (URL) and closed.
    std::size_t connectionMemory = 16 * 1024;
    // Connections waiting in the kernel to be accepted.
    unsigned listenBacklog = 256;
    // Threads that serve. Password checks never run on them.
    unsigned threads = 2;
    // Password checks waiting for the one thread that runs bcrypt; past it 503 at once.
    unsigned passwordChecksWaiting = 8;
    // Password checks that were not right, from one address, in a minute: past them 429
    // without a check. An IPv6 client's /64 counts as one address.
    unsigned failedChecksPerMinute = 5;
    // Addresses whose failed checks are remembered; past it, the one longest quiet is forgotten.
    unsigned addressesRemembered = 4096;
    // Right user and password pairs known again without bcrypt (as keyed hashes).
    unsigned passwordsRemembered = 16;
};

}  // namespace korvat::web
