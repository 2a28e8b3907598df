#pragma once

#include <stdexcept>
#include <string>

namespace korvat {

// Every failure the program reports is one of these: handlers throw, and the guard at the
// event-loop boundary (HandlerGuard) or the start-up report shows the message.
class Failure : public std::runtime_error {
public:
    // The kind names the failure in the start-up report; the place is the code address of
    // whoever raised it, as the report shows it.
    [[gnu::noinline]] explicit Failure(const std::string& message, const char* kind = "Failure");

    const char* kind() const noexcept { return kind_; }
    const void* place() const noexcept { return place_; }

private:
    const char* kind_;
    const void* place_;
};

// A list read outside its bounds, or a list that cannot take a line.
struct ListError : Failure {
    explicit ListError(const std::string& message) : Failure(message, "ListError") {}
};

// Every indexed list of the program fails the same way when read outside 0 .. count-1.
inline void CheckListIndex(int index, int count) {
    if (index < 0 || index >= count) {
        throw ListError("List index out of bounds (" + std::to_string(index) + ")");
    }
}

// The endpoint's failures: socket calls, host look-ups, sends.
struct SocketError : Failure {
    explicit SocketError(const std::string& message) : Failure(message, "SocketError") {}
};

// Port 15192 is held by another socket on this host.
struct BindError : Failure {
    explicit BindError(const std::string& message) : Failure(message, "BindError") {}
};

}  // namespace korvat
