#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/FileStamp.h"
#include "web/MetricsServer.h"
#include "web/WebConfigReloader.h"

namespace korvat::web {

// The metrics server in a process of its own, forked at start while the program still has one
// thread. Its threads, its heap and the allocator's locks, its open files and its address space
// are its own, so nothing its clients make it hold - connections by the thousand, a fragmented
// heap given back, password checks, pages being compressed - can be what the poll cycle waits
// for; and every thread of it runs at a lower priority (nice +10), so the poll cycle gets the
// CPU first. What crosses over is the page's part made at each refresh, handed over as a memory
// file through a socket, and whatever memory the tail reads that was shared before the fork
// (SharedMemory).
class MetricsServerProcess {
public:
    // Where the configuration in force came from, for the server's process to read it again
    // (WebConfigReloader) when its files change and when asked (reload()); `log` is called there.
    struct ConfigFiles {
        std::string path;
        std::vector<FileStamp> read;
        WebConfigReloader::Log log;
    };

    // Forks the server's process; `tail` is called there at every scrape. Throws ServeError
    // when no process can be had.
    MetricsServerProcess(WebConfig config, MetricsServer::Tail tail, ServerLimits limits = {},
                         std::optional<ConfigFiles> files = {});
    MetricsServerProcess(const MetricsServerProcess&) = delete;
    MetricsServerProcess& operator=(const MetricsServerProcess&) = delete;
    // Ends the server's process, which first stops serving, and waits for it (a few seconds at
    // most).
    ~MetricsServerProcess();

    // Listens as MetricsServer::listen does, in the server's process; throws ServeError.
    void listen(const std::string& host, std::uint16_t port);

    // Hands over the page's part that changes at refreshes (the server compresses it), never
    // waiting for the server: a page it has no room for now is dropped, and the next one goes.
    void publish(std::string_view page);

    // Asks the server's process to read its configuration's files again, never waiting for it;
    // nothing without ConfigFiles.
    void reload();

    // The socket to the server's process; it hangs up when that process has ended.
    int descriptor() const noexcept { return socket_; }

private:
    int socket_ = -1;
    pid_t process_ = -1;
};

}  // namespace korvat::web
