#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/ServerProcessMessage.h"

namespace korvat::web {

// The metrics server in a process of its own, started from a fresh image of a program that runs
// ServeForAgent (MetricsServeProcessMain.h) when it sees the arguments this gives it. Its threads,
// its heap and the allocator's locks, its open files and its address space are its own, so
// nothing its clients make it hold - connections by the thousand, a fragmented heap given back,
// password checks, pages being compressed - can be what the poll cycle waits for; and it runs at
// a lower priority (nice +10), so the poll cycle gets the CPU first. What crosses over is each
// refresh's page, handed over as a memory file through a socket, and the memory file of counts
// that both map (SharedMemory).
//
// When the server's process dies - the kernel's OOM killer picks the process that grows under a
// flood - the program starts another (restart()), which serves the same address and the latest
// page; the poll cycle goes on meanwhile.
class MetricsServerProcess {
public:
    struct Image {
        std::string program;  // started with the arguments ServeForAgent looks for
        int sharedFile = -1;  // a memory file the server's process maps (stays the caller's)
        std::optional<std::string> webConfigFile;  // read there, and again on reload()
    };

    // Starts the server's process; throws ServeError when none can be had.
    explicit MetricsServerProcess(Image image);
    MetricsServerProcess(const MetricsServerProcess&) = delete;
    MetricsServerProcess& operator=(const MetricsServerProcess&) = delete;
    // Ends the server's process, which first stops serving, and waits for it (a few seconds at
    // most).
    ~MetricsServerProcess();

    // Has the server's process listen on an IPv4 or IPv6 address (no brackets) and waits for its
    // answer; throws ServeError saying why it cannot. A process started again later listens there
    // too, unasked.
    void listen(const std::string& host, std::uint16_t port);

    // Hands over the page's part that changes at refreshes (the server compresses it), never
    // waiting for the server: a page it has no room for now is dropped, and the next one goes.
    // The latest page is kept, for a process started again.
    void publish(std::string_view page);

    // Asks the server's process to read its configuration's files again, never waiting for it.
    void reload();

    // The socket to the server's process: readable when it answers, and it hangs up when that
    // process has ended. A new one after restart().
    int descriptor() const noexcept { return socket_; }

    // Readable once the server's process has ended; -1 where the kernel cannot tell so (its
    // socket's hang-up tells it then).
    int exitDescriptor() const noexcept { return processFile_; }
    // Whether the server's process has closed its socket (it has ended, or is ending).
    bool hungUp() const noexcept { return hungUp_; }

    // What the server's process said since last asked, without waiting: nothing, that it serves
    // (again), that it cannot (and why), or that it has ended.
    struct News {
        enum class Kind { Nothing, Serving, Refused, Ended } kind = Kind::Nothing;
        std::string text;  // Refused: why; Ended: how it ended ("was killed by SIGKILL")
    };
    News takeNews();

    // Ends the server's process if it still runs, and starts another from a fresh image, which
    // listens where the last one did and serves the latest page. Throws ServeError when no
    // process can be had.
    void restart();

private:
    void start();
    std::string reap(bool waiting);  // says how the process ended
    void sendLastPage();

    Image image_;
    int socket_ = -1;
    pid_t process_ = -1;
    int processFile_ = -1;  // its pidfd
    bool hungUp_ = false;
    bool ended_ = false;  // told as News
    std::optional<std::pair<std::string, std::uint16_t>> address_;
    HandedFile lastPage_;  // the memory file of the latest page
};

}  // namespace korvat::web
