#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "discovery/UdpEndpoint.h"
#include "support/DeviceAnswers.h"
#include "support/RatioReporter.h"
#include "support/Seconds.h"

namespace korvat::bench {
namespace {

// What one queue holds: a poll's worth of answers from a big network. The receive buffer is
// set as the endpoint sets it, so both sides queue the same.
constexpr int kAnswers = 10'000;

std::uint16_t PortOf(int socket) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

bool Readable(int socket) {
    pollfd entry{socket, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Sends the answers of kAnswers devices to a port on loopback, as fast as the kernel takes
// them, from `senders` loopback addresses (127.0.0.1 and up) in turn.
class AnsweringDevices {
public:
    explicit AnsweringDevices(int senders) {
        for (int i = 0; i < senders; ++i) {
            const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (socket < 0) throw std::runtime_error("no socket");
            sockets_.push_back(socket);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(i));
            if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                throw std::runtime_error("cannot send from loopback address " + std::to_string(i));
        }
        for (int device = 0; device < kAnswers; ++device)
            records_.push_back(DeviceAnswer(device).record);
    }
    AnsweringDevices(const AnsweringDevices&) = delete;
    AnsweringDevices& operator=(const AnsweringDevices&) = delete;
    ~AnsweringDevices() {
        for (const int socket : sockets_)
            ::close(socket);
    }

    void answer(std::uint16_t port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::size_t i = 0; i < records_.size(); ++i) {
            const std::string& record = records_[i];
            ::sendto(sockets_[i % sockets_.size()], record.data(), record.size(), 0,
                     reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        // The kernel finishes delivering to the queue in its own time; the clock starts once
        // everything is queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

private:
    std::vector<int> sockets_;
    std::vector<std::string> records_;
};

// The yardstick: a socket set up as the endpoint's, drained by recvmmsg into buffers of the
// same size, doing nothing with what it reads.
class BareSocket {
public:
    BareSocket() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (socket_ < 0 ||
            ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            throw std::runtime_error("cannot bind a socket");
        }
        const int on = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const int wanted = UdpEndpoint::kReceiveBufferBytes;
        if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
            ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
        for (int i = 0; i < kBatch; ++i) {
            vectors_[i] = {buffers_[i].data(), buffers_[i].size()};
            headers_[i].msg_hdr.msg_iov = &vectors_[i];
            headers_[i].msg_hdr.msg_iovlen = 1;
        }
    }
    BareSocket(const BareSocket&) = delete;
    BareSocket& operator=(const BareSocket&) = delete;
    ~BareSocket() { ::close(socket_); }

    std::uint16_t port() const { return PortOf(socket_); }

    std::int64_t drain() {
        std::int64_t received = 0;
        for (;;) {
            for (int i = 0; i < kBatch; ++i) {
                headers_[i].msg_hdr.msg_name = &senders_[i];
                headers_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            }
            const int count = ::recvmmsg(socket_, headers_.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (count <= 0) return received;
            received += count;
        }
    }

private:
    static constexpr int kBatch = 64;
    int socket_;
    std::array<std::array<char, kMaxDatagramSize>, kBatch> buffers_;
    std::array<sockaddr_in, kBatch> senders_{};
    std::array<iovec, kBatch> vectors_{};
    std::array<mmsghdr, kBatch> headers_{};
};

// A network's answers come from many senders: here 50, each answering for 200 devices like a
// gateway would, within its share of a poll.
constexpr int kAnsweringSenders = 50;

// A flood from many addresses of one host, each of which has had its part of the pool.
constexpr int kFloodingAddresses = 1'000;

enum Traffic : std::int64_t { Answers, OneHostFlood, ManyAddressFlood };

// The endpoint as the window uses it, its read handler storing every answer in the newest poll
// list, with the clock running while the event loop drains the queue; and in the same
// iteration, so that both see the machine alike, the bare socket drained of as many answers.
// Under a flood every datagram comes from a sender that has stored all it may of the poll
// already (one host its share, each of many addresses its part of the pool), so the handler
// drops them all: dropping must keep pace with what a bare loop reads.
void Ingest(benchmark::State& state) {
    const auto traffic = static_cast<Traffic>(state.range(0));
    const bool flood = traffic != Answers;
    AnsweringDevices devices(traffic == Answers        ? kAnsweringSenders
                             : traffic == OneHostFlood ? 1
                                                       : kFloodingAddresses);
    UdpEndpoint endpoint(0);
    PollHistory history;
    std::int64_t handled = 0;
    endpoint.setReadHandler([&](const Datagram& datagram) {
        ++handled;
        StoreReplyDatagram(history, datagram.sender, datagram.payload);
    });
    endpoint.open();
    auto bare = std::make_unique<BareSocket>();
    if (flood) {
        const int senders = traffic == OneHostFlood ? 1 : kFloodingAddresses;
        for (int sender = 0; sender < senders; ++sender) {
            const auto address = INADDR_LOOPBACK + static_cast<std::uint32_t>(sender);
            for (int line = 0;
                 StoreReplyDatagram(history, address, "MS1,earlier-" + std::to_string(line));
                 ++line) {
            }
        }
    }
    const int stored_before = history.ListBox1.count();

    std::int64_t stored = 0;
    std::int64_t read = 0;
    double endpoint_seconds = 0;
    double bare_seconds = 0;
    bool bare_first = false;
    for (auto _ : state) {
        // Which goes first changes every time, so neither always meets a warmer cache.
        bare_first = !bare_first;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == bare_first) {
                devices.answer(bare->port());
                const Clock::time_point start = Clock::now();
                read += bare->drain();
                bare_seconds += SecondsSince(start);
                continue;
            }
            if (!flood) history.age();
            handled = 0;
            devices.answer(endpoint.localPort());
            const Clock::time_point start = Clock::now();
            while (Readable(endpoint.descriptor()))
                QCoreApplication::processEvents();
            const double seconds = SecondsSince(start);
            endpoint_seconds += seconds;
            state.SetIterationTime(seconds);
            const int expected = flood ? stored_before : static_cast<int>(handled);
            if (history.ListBox1.count() != expected) {
                state.SkipWithError(flood ? "a datagram past what its sender may store was stored"
                                          : "an answer was not stored");
            }
            stored += handled;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["endpoint_queued"] = static_cast<double>(stored) / iterations;
    state.counters["bare_queued"] = static_cast<double>(read) / iterations;
    state.counters["endpoint_per_s"] = static_cast<double>(stored) / endpoint_seconds;
    state.counters["bare_per_s"] = static_cast<double>(read) / bare_seconds;
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Ingest", Ingest)
        ->Arg(Answers)
        ->Arg(OneHostFlood)
        ->Arg(ManyAddressFlood)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    struct Case {
        int arg;
        const char* title;
        double atLeast;
    };
    const Case cases[] = {
        {Answers, "ingest: datagrams/s read and stored by the endpoint vs a bare recvmmsg loop",
         0.7},
        {OneHostFlood,
         "ingest under a one-host flood: datagrams/s read and dropped past the sender's share vs "
         "a bare recvmmsg loop",
         0.8},
        {ManyAddressFlood,
         "ingest under a many-address flood: datagrams/s from 1,000 addresses read and dropped "
         "past each one's part of the pool vs a bare recvmmsg loop",
         0.8},
    };
    for (const Case& one : cases) {
        const std::string run = "Ingest/" + std::to_string(one.arg) + "/manual_time";
        AddFigure({one.title,
                   {run, "endpoint_per_s", "/s"},
                   {run, "bare_per_s", "/s"},
                   Figure::Goal::AtLeast,
                   one.atLeast});
    }
    return true;
}();

}  // namespace
}  // namespace korvat::bench
