#include "support/LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvat::testing {

std::string AskLoopback(std::uint16_t port, const std::string& method, const std::string& path,
                        const std::string& headers) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        ::close(client);
        return "(no connection)";
    }
    const std::string request = method + " " + path + " HTTP/1.0\r\n" + headers + "\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t read; (read = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(read));
    ::close(client);
    return answer;
}

std::string BodyOf(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "(no answer)" : answer.substr(end + 4);
}

}  // namespace korvat::testing
