#pragma once

#include <chrono>

#include "web/ServerLimits.h"

namespace korvat::web {

// Where a connection is between its requests and answers, as the server's deadlines and its
// choice of whom to close for a newcomer see it.
enum class ConnectionStage {
    Opened,      // new: its TLS handshake and its first request line are still to come
    Waiting,     // answered something other than a page; the next request line is to come
    Kept,        // served a page and kept for the next scrape
    Requesting,  // its request line is in, the rest of the request is coming
    Answering,   // its request is whole: being checked, answered or read
};

// How long a connection may stay in a stage before it is closed.
std::chrono::seconds StageDeadline(ConnectionStage stage, const ServerLimits& limits);

// A connection as the choice of whom to close sees it: its stage, and since when.
struct SlotHolder {
    ConnectionStage stage;
    std::chrono::steady_clock::time_point since;
};

// Whether a connection may be closed to make room for a newcomer: never while its request is
// whole (a password check, an answer), since that is a client being served.
bool MayMakeRoom(ConnectionStage stage);

// Which of two connections that may make room goes first: the one that has waited longest in
// its stage, whether for its request line or for the rest of its request, and a connection kept
// after a page only once no such one is left. A kept connection was served a page, so its client
// scrapes (and knew the password, where one is asked): closing it would cost that client a new
// handshake at every scrape while a crowd of silent connections comes and goes, whereas a
// silent one loses nothing it was owed. Age alone decides among the others: a client that sends its
// request at once, as Prometheus does, is then never the oldest, whereas ranking a new connection
// before one that trickles its request would close every newcomer while tricklers hold the slots.
bool MakesRoomBefore(const SlotHolder& a, const SlotHolder& b);

}  // namespace korvat::web
