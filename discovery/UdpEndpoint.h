#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "discovery/DiscoveryProtocol.h"

class QSocketNotifier;

namespace korvat {

// The largest datagram the endpoint takes; a longer one is cut to this many bytes.
inline constexpr std::size_t kMaxDatagramSize = 2048;

// One received datagram. The payload points into the endpoint's receive buffers and is valid
// only during the read handler's call. The sender comes as a number, so that a datagram the
// handler drops never has its address written out.
struct Datagram {
    std::string_view payload;
    std::uint32_t sender;  // IPv4 address, host byte order
    std::uint16_t senderPort;
};

// The program's one UDP socket (IdUDPServer1): bound to 0.0.0.0 on its port without address
// reuse, allowed to broadcast. Datagrams are read on the main thread whenever the Qt event loop
// processes events, so an answer is never handled in the middle of our own code.
class UdpEndpoint : public QObject {
    Q_OBJECT

public:
    using ReadHandler = std::function<void(const Datagram&)>;

    // What the endpoint asks of the kernel for its receive queue. A poll can bring thousands
    // of answers at once; while the main thread is busy they wait in the kernel, so the queue
    // should hold them all. Without CAP_NET_ADMIN the kernel grants at most net.core.rmem_max.
    static constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

    explicit UdpEndpoint(std::uint16_t port = kDiscoveryPort,
                         int receiveBufferBytes = kReceiveBufferBytes, QObject* parent = nullptr);
    ~UdpEndpoint() override;

    // Called once per received datagram. A failure it raises is reported and the next datagram
    // is handled as usual. Not to be replaced from inside its own call.
    void setReadHandler(ReadHandler handler);

    // Binds and starts receiving. Fails with "Cannot allocate socket.", "Could not bind
    // socket. Address and port are already in use." or the socket error message.
    void open();

    // host: "localhost" in any letter case, a dotted quad, or a name to look up. Fails with
    // "Package Size Too Big.", "Not all bytes sent." or the socket error message.
    void send(const std::string& host, std::uint16_t port, std::string_view payload);

    // Nothing that arrives once close has begun reaches the read handler.
    void close() noexcept;

    bool isOpen() const noexcept { return descriptor_ >= 0; }
    int descriptor() const noexcept { return descriptor_; }
    std::uint16_t localPort() const;

private:
    struct ReceiveBatch;

    void readPending() noexcept;

    std::uint16_t port_;
    int receiveBufferBytes_;
    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool reading_ = false;
    ReadHandler readHandler_;
    std::unique_ptr<ReceiveBatch> batch_;
};

}  // namespace korvat
