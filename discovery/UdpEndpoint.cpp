#include "discovery/UdpEndpoint.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/Failure.h"
#include "base/HandlerGuard.h"
#include "base/LineComparison.h"
#include "discovery/HostAddress.h"

namespace korvat {

namespace {

// After this many datagrams in one go the event loop gets its turn (timers, repaints); the
// notifier fires again for the rest.
constexpr int kDatagramsPerActivation = 1024;

std::string SocketErrorMessage(int code, const char* description) {
    return "Socket Error # " + std::to_string(code) + "\r\n" + description;
}

std::string SocketErrorMessage(int code) {
    return SocketErrorMessage(code, std::strerror(code));
}

// Parsed by hand: inet_aton would take octal parts and short forms like "10.1" as well.
std::optional<in_addr> ParseDottedQuad(std::string_view text) {
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t position = 0;
    for (;;) {
        unsigned value = 0;
        std::size_t digits = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            if (++digits > 3) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[position++] - '0');
        }
        if (digits == 0 || value > 255) return std::nullopt;
        address = address << 8 | value;
        if (++parts == 4) break;
        if (position == text.size() || text[position] != '.') return std::nullopt;
        ++position;
    }
    if (position != text.size()) return std::nullopt;
    in_addr result{};
    result.s_addr = htonl(address);
    return result;
}

in_addr LookUpHost(const std::string& host) {
    const NameLookup lookup = LookUpIPv4(host);
    if (lookup.error == EAI_SYSTEM) throw SocketError(SocketErrorMessage(lookup.systemError));
    if (lookup.error != 0)
        throw SocketError(SocketErrorMessage(lookup.error, ::gai_strerror(lookup.error)));
    in_addr address{};
    address.s_addr = htonl(*lookup.address);
    return address;
}

in_addr ResolveHost(const std::string& host) {
    if (EqualIgnoringCase(host, "localhost")) {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        return loopback;
    }
    if (auto address = ParseDottedQuad(host)) return *address;
    return LookUpHost(host);
}

// Closes the descriptor unless it is handed over, so no failure while opening leaks it.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int descriptor) noexcept : descriptor_(descriptor) {}
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    ~DescriptorGuard() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const noexcept { return descriptor_; }
    int release() noexcept { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

}  // namespace

struct UdpEndpoint::ReceiveBatch {
    static constexpr int kSize = 64;

    ReceiveBatch() {
        for (int i = 0; i < kSize; ++i) {
            vectors[i] = {buffers[i].data(), buffers[i].size()};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
    }

    // The kernel writes back name lengths and flags, so they are set before every call.
    void prepare() noexcept {
        for (int i = 0; i < kSize; ++i) {
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            headers[i].msg_hdr.msg_flags = 0;
            headers[i].msg_len = 0;
        }
    }

    // Without MSG_TRUNC in the call's flags the length is what was copied: a longer datagram is
    // cut to the buffer, one of exactly the buffer's size is whole.
    std::array<std::array<char, kMaxDatagramSize>, kSize> buffers;
    std::array<sockaddr_in, kSize> senders{};
    std::array<iovec, kSize> vectors{};
    std::array<mmsghdr, kSize> headers{};
};

UdpEndpoint::UdpEndpoint(std::uint16_t port, int receiveBufferBytes, QObject* parent)
    : QObject(parent), port_(port), receiveBufferBytes_(receiveBufferBytes) {}

UdpEndpoint::~UdpEndpoint() {
    close();
}

void UdpEndpoint::setReadHandler(ReadHandler handler) {
    readHandler_ = std::move(handler);
}

void UdpEndpoint::open() {
    if (isOpen()) return;
    DescriptorGuard socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) throw SocketError("Cannot allocate socket.");

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port_);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (errno == EADDRINUSE) {
            throw BindError("Could not bind socket. Address and port are already in use.");
        }
        throw SocketError(SocketErrorMessage(errno));
    }

    const int on = 1;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        throw SocketError(SocketErrorMessage(errno));
    }

    // The forced size needs CAP_NET_ADMIN; otherwise the kernel caps the request at rmem_max.
    // A smaller queue can lose answers of a big burst while korvat waits for the CPU, but it
    // works, so neither failure stops the start.
    const int wanted = receiveBufferBytes_;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    }

    if (!batch_) batch_ = std::make_unique<ReceiveBatch>();
    notifier_ = new QSocketNotifier(socket.get(), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPending(); });
    descriptor_ = socket.release();
}

void UdpEndpoint::send(const std::string& host, std::uint16_t port, std::string_view payload) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr = ResolveHost(host);
    destination.sin_port = htons(port);
    ssize_t sent = ::sendto(descriptor_, payload.data(), payload.size(), 0,
                            reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent < 0) {
        if (errno == EMSGSIZE) throw SocketError("Package Size Too Big.");
        throw SocketError(SocketErrorMessage(errno));
    }
    if (static_cast<std::size_t>(sent) < payload.size()) throw SocketError("Not all bytes sent.");
}

void UdpEndpoint::close() noexcept {
    if (!isOpen()) return;
    if (notifier_) {
        notifier_->setEnabled(false);
        // Closing from inside the read handler: the notifier is still emitting its signal.
        if (reading_) {
            notifier_->deleteLater();
        } else {
            delete notifier_;
        }
        notifier_ = nullptr;
    }
    // Unconnected UDP answers ENOTCONN here; the close below is what counts.
    ::shutdown(descriptor_, SHUT_WR);
    ::close(descriptor_);
    descriptor_ = -1;
}

std::uint16_t UdpEndpoint::localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        throw SocketError(SocketErrorMessage(errno));
    }
    return ntohs(local.sin_port);
}

void UdpEndpoint::readPending() noexcept {
    reading_ = true;
    int handled = 0;
    while (isOpen() && handled < kDatagramsPerActivation) {
        batch_->prepare();
        int count = ::recvmmsg(descriptor_, batch_->headers.data(), ReceiveBatch::kSize,
                               MSG_DONTWAIT, nullptr);
        if (count <= 0) {
            if (count < 0 && errno == EAGAIN) break;
            // A pending socket error is reported once and cleared; datagrams may still wait
            // behind it. It counts against the budget so a stuck socket cannot spin here.
            handled += ReceiveBatch::kSize;
            continue;
        }
        for (int i = 0; i < count && isOpen(); ++i) {
            const mmsghdr& header = batch_->headers[i];
            const Datagram datagram{
                std::string_view(batch_->buffers[i].data(), header.msg_len),
                ntohl(batch_->senders[i].sin_addr.s_addr),
                ntohs(batch_->senders[i].sin_port),
            };
            if (readHandler_) RunGuarded([&] { readHandler_(datagram); });
        }
        handled += count;
        if (count < ReceiveBatch::kSize) break;
    }
    reading_ = false;
}

}  // namespace korvat
