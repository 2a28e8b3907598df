#include "scan/ServiceManagerNotice.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvat::scan {

ServiceManagerNotice::ServiceManagerNotice() {
    const char* named = std::getenv("NOTIFY_SOCKET");
    const std::string path = named != nullptr ? named : "";
    ::unsetenv("NOTIFY_SOCKET");
    // A path, or an abstract address written with '@' for its leading zero byte.
    if (path.size() < 2 || path.size() >= sizeof address_.sun_path ||
        (path[0] != '/' && path[0] != '@')) {
        return;
    }
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, path.data(), path.size());
    if (path[0] == '@') address_.sun_path[0] = '\0';
    length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

ServiceManagerNotice::~ServiceManagerNotice() {
    if (socket_ >= 0) ::close(socket_);
}

void ServiceManagerNotice::send(std::string_view state) const {
    if (socket_ < 0) return;
    [[maybe_unused]] const ssize_t sent =
        ::sendto(socket_, state.data(), state.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address_), length_);
}

}  // namespace korvat::scan
