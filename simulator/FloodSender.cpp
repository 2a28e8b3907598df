#include "simulator/FloodSender.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "discovery/DiscoveryProtocol.h"

namespace korvat::device {

namespace {
constexpr std::size_t kLargest = 2048;
constexpr std::size_t kSpread = 512;

// A socket that sends from `source` (empty: any local address); throws if it cannot.
int SocketFrom(const std::string& source) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) throw std::runtime_error(std::string("flood: ") + std::strerror(errno));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (!source.empty() && ::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1) {
        ::close(socket);
        throw std::runtime_error("flood: '" + source + "' is not an IPv4 address");
    }
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(socket);
        throw std::runtime_error("flood: cannot send from " + source + ": " + reason);
    }
    return socket;
}
}  // namespace

std::vector<std::string> FloodSender::Payloads() {
    std::mt19937 random(2048);
    const auto bytes = [&](std::size_t length) {
        std::string text(length, '\0');
        for (char& c : text)
            c = static_cast<char>(random());
        return text;
    };
    std::vector<std::string> payloads;
    for (std::size_t i = 0; i < kSpread; ++i) {
        switch (i % 8) {
            case 0:
                payloads.push_back(bytes(1 + random() % kLargest));
                break;
            case 1:
                payloads.push_back("MS1,flood,10.0.0.1,1.0,02:00:00:00:00:00," +
                                   std::string(random() % 1800, 'f'));
                break;
            case 2:
                payloads.push_back(std::string(kLargest, 'x'));
                break;
            case 3:
                payloads.push_back(i % 16 == 3 ? std::string(kPollPayload) : "");
                break;
            case 4:
                payloads.push_back("a,\"b\"\",\"" + bytes(random() % 64) +
                                   std::string("\0tail", 5));
                break;
            case 5:
                payloads.push_back(std::string(1, static_cast<char>(random())));
                break;
            case 6:
                payloads.push_back(std::string(3000, ','));  // longer than korvat takes
                break;
            default:
                payloads.push_back("MS1,short");
        }
    }
    return payloads;
}

FloodSender::FloodSender(const std::vector<std::string>& sources, const sockaddr_in& destination,
                         std::chrono::milliseconds duration) {
    try {
        for (const std::string& source : sources)
            sockets_.push_back(SocketFrom(source));
        if (sources.empty()) sockets_.push_back(SocketFrom(""));
    } catch (...) {
        for (const int socket : sockets_)
            ::close(socket);
        throw;
    }
    thread_ = std::thread([=, this] { run(destination, duration); });
}

FloodSender::~FloodSender() {
    stop_ = true;
    thread_.join();
}

void FloodSender::run(sockaddr_in destination, std::chrono::milliseconds duration) {
    std::vector<std::string> payloads = Payloads();
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (long long n = 0; !stop_; ++n) {
        std::string& payload = payloads[static_cast<std::size_t>(n) % payloads.size()];
        if (payload.size() >= 24 && payload != kPollPayload) {
            std::snprintf(payload.data() + 4, 17, "%016llx", n);
            payload[20] = ',';
        }
        // The next address for each datagram, shifted by one after each round of the mix, so
        // that every address sends the whole mix in time, whatever the number of addresses.
        const auto turn = static_cast<std::size_t>(n + n / static_cast<long long>(payloads.size()));
        const int socket = sockets_[turn % sockets_.size()];
        if (::sendto(socket, payload.data(), payload.size(), 0,
                     reinterpret_cast<const sockaddr*>(&destination), sizeof destination) >= 0) {
            ++sent_;
        }
        if (n % 512 == 0 && std::chrono::steady_clock::now() > deadline) break;
    }
    for (const int socket : sockets_)
        ::close(socket);
    finished_ = true;
}

}  // namespace korvat::device
