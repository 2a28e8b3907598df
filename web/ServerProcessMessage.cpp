#include "web/ServerProcessMessage.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace korvat::web {

namespace {

// A message on the wire: its kind, two bytes of port (big-endian, 0 where it has none), then
// its text; a descriptor, if any, beside it.
constexpr std::size_t kHeader = 3;

// The parts sendmsg and recvmsg need, with room for one descriptor.
struct Envelope {
    Envelope(void* data, std::size_t size) : part{data, size} {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
    }
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;

    iovec part;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr header{};
};

bool KnownKind(char kind) {
    using Kind = ServerProcessMessage::Kind;
    for (const Kind known :
         {Kind::Listen, Kind::Listening, Kind::Refused, Kind::Page, Kind::Reload}) {
        if (kind == static_cast<char>(known)) return true;
    }
    return false;
}

}  // namespace

HandedFile& HandedFile::operator=(HandedFile&& other) noexcept {
    if (this != &other) {
        if (file_ >= 0) ::close(file_);
        file_ = std::exchange(other.file_, -1);
    }
    return *this;
}

HandedFile::~HandedFile() {
    if (file_ >= 0) ::close(file_);
}

ServerProcessMessage ServerProcessMessage::Listen(std::string host, std::uint16_t port) {
    ServerProcessMessage message;
    message.kind = Kind::Listen;
    message.port = port;
    message.text = std::move(host);
    return message;
}

ServerProcessMessage ServerProcessMessage::Listening() {
    ServerProcessMessage message;
    message.kind = Kind::Listening;
    return message;
}

ServerProcessMessage ServerProcessMessage::Refused(std::string why) {
    ServerProcessMessage message;
    message.kind = Kind::Refused;
    message.text = std::move(why);
    return message;
}

ServerProcessMessage ServerProcessMessage::Page(int file) {
    ServerProcessMessage message;
    message.kind = Kind::Page;
    message.file = HandedFile(::dup(file));
    return message;
}

ServerProcessMessage ServerProcessMessage::Reload() {
    return ServerProcessMessage();
}

bool SendServerProcessMessage(int socket, const ServerProcessMessage& message, Waiting waiting) {
    std::string wire(kHeader, '\0');
    wire[0] = static_cast<char>(message.kind);
    wire[1] = static_cast<char>(message.port >> 8);
    wire[2] = static_cast<char>(message.port & 0xff);
    wire += message.text.substr(0, kLongestServerProcessMessage - kHeader);
    Envelope envelope(wire.data(), wire.size());
    if (message.file.get() >= 0) {
        cmsghdr* header = CMSG_FIRSTHDR(&envelope.header);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        const int file = message.file.get();
        std::memcpy(CMSG_DATA(header), &file, sizeof file);
    } else {
        envelope.header.msg_control = nullptr;
        envelope.header.msg_controllen = 0;
    }
    const int flags = MSG_NOSIGNAL | (waiting == Waiting::DontWait ? MSG_DONTWAIT : 0);
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &envelope.header, flags);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(wire.size());
}

Received ReceiveServerProcessMessage(int socket, Waiting waiting) {
    std::array<char, kLongestServerProcessMessage> wire;
    for (;;) {
        Envelope envelope(wire.data(), wire.size());
        const int flags = MSG_CMSG_CLOEXEC | (waiting == Waiting::DontWait ? MSG_DONTWAIT : 0);
        const ssize_t received = ::recvmsg(socket, &envelope.header, flags);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
        if (received <= 0) return {std::nullopt, true};
        // Whatever came beside it is taken first, so that a message skipped leaks no descriptor.
        HandedFile file;
        for (cmsghdr* header = CMSG_FIRSTHDR(&envelope.header); header != nullptr;
             header = CMSG_NXTHDR(&envelope.header, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int handed = -1;
                std::memcpy(&handed, CMSG_DATA(header) + i * sizeof(int), sizeof handed);
                file = HandedFile(handed);  // any but the last are closed
            }
        }
        if (static_cast<std::size_t>(received) < kHeader || !KnownKind(wire[0])) continue;
        ServerProcessMessage message;
        message.kind = static_cast<ServerProcessMessage::Kind>(wire[0]);
        message.port = static_cast<std::uint16_t>(static_cast<unsigned char>(wire[1]) << 8 |
                                                  static_cast<unsigned char>(wire[2]));
        message.text.assign(wire.data() + kHeader, static_cast<std::size_t>(received) - kHeader);
        message.file = std::move(file);
        return {std::move(message), false};
    }
}

}  // namespace korvat::web
