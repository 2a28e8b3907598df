#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace korvat::web {

// A descriptor that closes when it goes; one that came across the socket with a message.
class HandedFile {
public:
    HandedFile() = default;
    explicit HandedFile(int file) noexcept : file_(file) {}
    HandedFile(HandedFile&& other) noexcept : file_(std::exchange(other.file_, -1)) {}
    HandedFile& operator=(HandedFile&& other) noexcept;
    HandedFile(const HandedFile&) = delete;
    HandedFile& operator=(const HandedFile&) = delete;
    ~HandedFile();

    int get() const noexcept { return file_; }

private:
    int file_ = -1;
};

// One message between the agent and its metrics server's process, over a SOCK_SEQPACKET socket
// that keeps each whole. The agent asks the server to listen and hands it pages and reloads; the
// server answers a request to listen.
struct ServerProcessMessage {
    enum class Kind : std::uint8_t {
        Listen = 'L',     // port and host: where to serve
        Listening = 'O',  // the answer: it serves there
        Refused = 'E',    // the answer: it cannot, and text says why
        Page = 'P',       // file: a memory file holding the page of the latest refresh
        Reload = 'R',     // read the web configuration's files again
    };

    Kind kind = Kind::Reload;
    std::uint16_t port = 0;
    std::string text;
    HandedFile file;

    static ServerProcessMessage Listen(std::string host, std::uint16_t port);
    static ServerProcessMessage Listening();
    static ServerProcessMessage Refused(std::string why);
    static ServerProcessMessage Page(int file);  // the file stays the caller's
    static ServerProcessMessage Reload();
};

// The longest message; a longer text is cut to fit.
inline constexpr std::size_t kLongestServerProcessMessage = 4096;

enum class Waiting { Wait, DontWait };

// Sends one message; false when it could not go whole. Without waiting, a message the other side
// has no room for now is dropped, as is one to a side that has gone.
bool SendServerProcessMessage(int socket, const ServerProcessMessage& message,
                              Waiting waiting = Waiting::Wait);

// The next message: nothing when the other side has gone (or the socket failed), or, without
// waiting, when none has come. A message that is not one of the kinds above is skipped.
struct Received {
    std::optional<ServerProcessMessage> message;
    bool ended = false;  // the other side has gone
};
Received ReceiveServerProcessMessage(int socket, Waiting waiting = Waiting::Wait);

}  // namespace korvat::web
