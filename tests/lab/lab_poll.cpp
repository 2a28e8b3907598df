// Plays korvat's poll in lab tests: sends "PING" once from a socket bound to
// 0.0.0.0:15192 with broadcast allowed, then prints each answer as "ADDRESS PAYLOAD" until
// enough have come or time is up. The poll itself, which comes back too, is not an answer.
//
//   lab_poll --to ADDRESS [--answers N] [--timeout MS] [--port P]
// Exit status 0 when N answers came, 1 when fewer did, 2 for a bad command line or socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/SealedNetwork.h"

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "lab_poll: %s: %s\n", what, std::strerror(errno));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    korvat::testing::RequireSealedNetwork("lab_poll");
    std::string to;
    int wanted = 1;
    int timeoutMs = 3000;
    int port = 15192;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view option = argv[i];
        if (option == "--to") {
            to = argv[i + 1];
        } else if (option == "--answers") {
            wanted = std::atoi(argv[i + 1]);
        } else if (option == "--timeout") {
            timeoutMs = std::atoi(argv[i + 1]);
        } else if (option == "--port") {
            port = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "lab_poll: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, to.c_str(), &destination.sin_addr) != 1) {
        std::fprintf(stderr, "lab_poll: --to wants an IPv4 address\n");
        return 2;
    }

    int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return Fail("socket");
    int on = 1;
    if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        return Fail("SO_BROADCAST");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return Fail("bind");
    if (sendto(socket, "PING", 4, 0, reinterpret_cast<sockaddr*>(&destination),
               sizeof destination) != 4) {
        return Fail("sendto");
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int answers = 0;
    while (answers < wanted) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd waiting{socket, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t size =
            recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0) continue;
        std::string_view payload(buffer, static_cast<std::size_t>(size));
        if (payload == "PING") continue;
        std::printf("%s %.*s\n", inet_ntoa(from.sin_addr), static_cast<int>(payload.size()),
                    payload.data());
        ++answers;
    }
    close(socket);
    return answers == wanted ? 0 : 1;
}
