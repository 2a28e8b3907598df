#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string_view>

namespace korvat::scan {

// Tells the service manager that started the agent (systemd, through the socket it names in
// $NOTIFY_SOCKET) that it is ready, that its poll cycle is alive (its watchdog restarts one
// that stops saying so) and that it is stopping. Nothing is said when no service manager asked.
// A message never waits: one the manager has no room for is dropped, and the poll cycle goes on.
class ServiceManagerNotice {
public:
    // Takes $NOTIFY_SOCKET out of the environment, so that no process the agent starts (its
    // metrics server's) can speak for it.
    ServiceManagerNotice();
    ServiceManagerNotice(const ServiceManagerNotice&) = delete;
    ServiceManagerNotice& operator=(const ServiceManagerNotice&) = delete;
    ~ServiceManagerNotice();

    void ready() const { send("READY=1"); }
    void alive() const { send("WATCHDOG=1"); }
    void stopping() const { send("STOPPING=1"); }

private:
    void send(std::string_view state) const;

    int socket_ = -1;
    sockaddr_un address_{};
    socklen_t length_ = 0;
};

}  // namespace korvat::scan
