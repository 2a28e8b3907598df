#include "simulator/DeviceSimulator.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "discovery/DiscoveryProtocol.h"
#include "simulator/AnswerPlan.h"
#include "simulator/Counted.h"
#include "simulator/InterfaceAddresses.h"

namespace korvat::device {

namespace {

// Bursts of answers go out faster than the link drains; a large send queue keeps sendto from
// stalling the loop.
constexpr int kSendBufferBytes = 4 * 1024 * 1024;
// Datagrams read per wake-up, so a flood cannot starve due replies.
constexpr int kReadsPerWakeUp = 256;

std::runtime_error SystemFailure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void SetOption(int socket, int level, int name, int value, const char* what) {
    if (::setsockopt(socket, level, name, &value, sizeof value) != 0) throw SystemFailure(what);
}

void EnlargeSendBuffer(int socket) {
    const int wanted = kSendBufferBytes;
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUFFORCE, &wanted, sizeof wanted) != 0) {
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted);
    }
}

sockaddr_in Address(const std::string& text, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("'" + text + "' is not an IPv4 address");
    }
    return address;
}

std::string Text(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

DeviceSimulator::DeviceSimulator(SimulatorOptions options)
    : options_(std::move(options)), recorder_(options_.recordPolls) {
    sources_ = options_.sourcesFromInterfaces ? NonLoopbackAddresses() : options_.sources;
    if (options_.sourcesFromInterfaces && sources_.empty()) {
        throw std::runtime_error("--source auto: this host has no IPv4 address but loopback");
    }

    listening_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (listening_ < 0) throw SystemFailure("cannot create a UDP socket");
    SetOption(listening_, SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR");
    SetOption(listening_, SOL_SOCKET, SO_BROADCAST, 1, "SO_BROADCAST");
    // Tells which address a poll was sent to (the broadcast address or ours) and which local
    // address it reached.
    SetOption(listening_, IPPROTO_IP, IP_PKTINFO, 1, "IP_PKTINFO");
    // And when it arrived, by the kernel's clock: the record says when a poll came, however
    // late this process gets the CPU to read it.
    SetOption(listening_, SOL_SOCKET, SO_TIMESTAMPNS, 1, "SO_TIMESTAMPNS");
    EnlargeSendBuffer(listening_);
    const sockaddr_in any = Address("0.0.0.0", options_.port);
    if (::bind(listening_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        throw SystemFailure("cannot bind UDP port " + std::to_string(options_.port));
    }

    for (const std::string& source : sources_) {
        auto [entry, added] = replySockets_.try_emplace(source, -1);
        if (added) entry->second = openReplySocket(source);
        socketOfSource_.push_back(entry->second);
    }
}

DeviceSimulator::~DeviceSimulator() {
    for (const auto& [address, socket] : replySockets_) {
        if (socket >= 0) ::close(socket);
    }
    if (listening_ >= 0) ::close(listening_);
}

int DeviceSimulator::openReplySocket(const std::string& address) {
    const sockaddr_in local = Address(address, 0);
    int reply = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (reply < 0) throw SystemFailure("cannot create a UDP socket");
    int on = 1;
    ::setsockopt(reply, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    EnlargeSendBuffer(reply);
    if (::bind(reply, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        auto failure = SystemFailure("cannot answer from " + address);
        ::close(reply);
        throw failure;
    }
    return reply;
}

std::string DeviceSimulator::describe() const {
    std::string text = "korvat-device: listening on UDP port " + std::to_string(options_.port) +
                       ", " + Counted(static_cast<long long>(options_.devices.size()), "device") +
                       ", answering from ";
    if (sources_.empty()) return text + "port " + std::to_string(options_.port);
    for (std::size_t i = 0; i < sources_.size(); ++i)
        text += (i ? " " : "") + sources_[i];
    return text;
}

int DeviceSimulator::run(int stopSignal) {
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> end;
    if (options_.duration) end = start + *options_.duration;

    for (;;) {
        const Clock::time_point now = Clock::now();
        sendDue(now);
        if (options_.polls && polls_ >= *options_.polls && schedule_.empty()) return polls_;
        if (end && now >= *end) return polls_;

        reportFloodOnce();
        std::optional<Clock::time_point> wake = schedule_.nextDue();
        if (end && (!wake || *end < *wake)) wake = end;
        // A running flood is looked at now and then, to say when it is over.
        const Clock::time_point look_at_flood = now + std::chrono::milliseconds(200);
        if (flood_ && !floodReported_ && (!wake || look_at_flood < *wake)) wake = look_at_flood;
        timespec timeout{};
        if (wake) {
            auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now);
            if (wait.count() < 0) wait = {};
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        }
        std::array<pollfd, 2> watched{{{listening_, POLLIN, 0}, {stopSignal, POLLIN, 0}}};
        if (::ppoll(watched.data(), watched.size(), wake ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            throw SystemFailure("poll");
        }
        if (watched[1].revents & POLLIN) {
            signalfd_siginfo signal{};
            if (::read(stopSignal, &signal, sizeof signal) < 0) {
                // Already taken; the stop stands all the same.
            }
            return polls_;
        }
        if (watched[0].revents & POLLIN) receivePending();
    }
}

void DeviceSimulator::reportFloodOnce() {
    if (!flood_ || floodReported_ || !flood_->finished()) return;
    floodReported_ = true;
    std::printf("korvat-device: flood sent %s\n", Counted(flood_->sent(), "datagram").c_str());
    std::fflush(stdout);
}

void DeviceSimulator::receivePending() {
    static std::array<char, 65536> buffer;
    for (int read = 0; read < kReadsPerWakeUp; ++read) {
        sockaddr_in from{};
        iovec vector{buffer.data(), buffer.size()};
        alignas(cmsghdr)
            std::array<char, CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))>
                control{};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        ssize_t size = ::recvmsg(listening_, &message, MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue;
        }
        std::string to = "?";
        std::string self = "0.0.0.0";
        std::optional<timespec> arrived;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                to = Text(info.ipi_addr);
                self = Text(info.ipi_spec_dst);
            } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                arrived.emplace();
                std::memcpy(&*arrived, CMSG_DATA(header), sizeof *arrived);
            }
        }
        recorder_.record(Text(from.sin_addr), ntohs(from.sin_port), to,
                         std::string_view(buffer.data(), std::size_t(size)), arrived);
        handleDatagram(from, self, std::string_view(buffer.data(), std::size_t(size)));
    }
}

void DeviceSimulator::handleDatagram(const sockaddr_in& from, std::string_view self,
                                     std::string_view payload) {
    if (payload != kPollPayload) return;
    if (options_.polls && polls_ >= *options_.polls) return;
    ++polls_;
    if (options_.flood && !flood_) {
        flood_ = std::make_unique<FloodSender>(options_.floodFrom, from, *options_.flood);
    }
    const Clock::time_point now = Clock::now();
    for (PlannedAnswer& answer : PlanAnswers(options_, sources_, polls_, self)) {
        schedule_.add(now + answer.delay, {answer.source, from, std::move(answer.payload)});
    }
}

void DeviceSimulator::sendDue(Clock::time_point now) {
    for (const ScheduledReply& reply : schedule_.takeDue(now)) {
        const int socket =
            reply.source == kListeningSocket ? listening_ : socketOfSource_[reply.source];
        if (::sendto(socket, reply.payload.data(), reply.payload.size(), 0,
                     reinterpret_cast<const sockaddr*>(&reply.destination),
                     sizeof reply.destination) < 0) {
            std::fprintf(stderr, "korvat-device: cannot answer %s:%u: %s\n",
                         Text(reply.destination.sin_addr).c_str(),
                         unsigned(ntohs(reply.destination.sin_port)), std::strerror(errno));
        }
    }
}

}  // namespace korvat::device
