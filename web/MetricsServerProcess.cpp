#include "web/MetricsServerProcess.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

namespace korvat::web {

namespace {

// What goes between the two processes, one message each (SOCK_SEQPACKET): a request to listen
// (the port, two bytes, then the host) and its answer, pages, each a memory file, and a request
// to read the configuration again.
constexpr char kListen = 'L';
constexpr char kListening = 'O';
constexpr char kRefused = 'E';
constexpr char kPage = 'P';
constexpr char kReload = 'R';
constexpr std::size_t kLongestMessage = 4096;
// How far the server's process is lowered below the poll cycle.
constexpr int kLowerPriority = 10;
// How long the program waits at its end for the server's process to stop.
constexpr auto kStopping = std::chrono::seconds(5);

// One message on the socket, with room for a file descriptor beside it.
struct Message {
    Message(void* data, std::size_t size) : part{data, size} {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    iovec part;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr header{};
};

ssize_t Receive(int socket, char* buffer, std::size_t size, int* file) {
    Message message(buffer, size);
    ssize_t received;
    do {
        received = ::recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    *file = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message.header); header != nullptr;
         header = CMSG_NXTHDR(&message.header, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(file, CMSG_DATA(header), sizeof(int));
    }
    return received;
}

bool Send(int socket, std::string_view text) {
    ssize_t sent;
    do {
        sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(text.size());
}

// The whole contents of a memory file; throws std::bad_alloc when they cannot be had.
std::string ReadWhole(int file) {
    struct stat status {};
    if (::fstat(file, &status) != 0) throw std::bad_alloc();
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t read =
            ::pread(file, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (read <= 0) {
            if (read < 0 && errno == EINTR) continue;
            throw std::bad_alloc();
        }
        done += static_cast<std::size_t>(read);
    }
    return text;
}

// Sends one message of a byte without waiting: dropped when the other side is behind or gone.
void SendWithoutWaiting(int socket, char kind, int file = -1) {
    Message message(&kind, 1);
    if (file >= 0) {
        cmsghdr* header = CMSG_FIRSTHDR(&message.header);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &file, sizeof(int));
    } else {
        message.header.msg_control = nullptr;
        message.header.msg_controllen = 0;
    }
    while (::sendmsg(socket, &message.header, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// The server's process: takes requests and pages from the program until the program closes the
// socket (or ends), then stops serving and ends.
[[noreturn]] void Serve(int socket, pid_t program, WebConfig config, MetricsServer::Tail tail,
                        ServerLimits limits,
                        std::optional<MetricsServerProcess::ConfigFiles> files) {
    // Never outlives the program, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != program) std::_Exit(0);
    // What a terminal or the service manager sends the whole group ends the program, which then
    // ends this process by closing the socket, once the answers being sent have gone.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, SIG_IGN);
    // Every thread made from here on (libmicrohttpd's, the deadlines' and the password
    // checks') inherits this. Lowering needs no privilege; where it is refused, the process
    // serves at the program's priority.
    errno = 0;
    const int priority = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) ::setpriority(PRIO_PROCESS, 0, priority + kLowerPriority);
    ::prctl(PR_SET_NAME, "korvat-metrics");
    int exitCode = 0;
    try {
        MetricsServer server(std::move(config), std::move(tail), limits);
        // Certificates and passwords change while the agent runs; a configuration read again
        // crosses to the serving threads here, where nothing of the poll cycle can wait for it.
        std::optional<WebConfigReloader> reloader;
        if (files) {
            reloader.emplace(
                std::move(files->path), std::move(files->read),
                [&server](WebConfig next) { server.configure(std::move(next)); },
                std::move(files->log));
        }
        std::array<char, kLongestMessage> message;
        for (;;) {
            int file = -1;
            const ssize_t received = Receive(socket, message.data(), message.size(), &file);
            if (received <= 0) break;
            if (message[0] == kPage && file >= 0) {
                try {
                    server.publish(std::make_shared<const PageSnapshot>(ReadWhole(file)));
                } catch (const std::exception&) {
                    // The page before it stays; the next refresh brings another.
                }
            } else if (message[0] == kListen && received > 3) {
                const auto port =
                    static_cast<std::uint16_t>(static_cast<unsigned char>(message[1]) << 8 |
                                               static_cast<unsigned char>(message[2]));
                std::string answer(1, kListening);
                try {
                    server.listen(std::string(message.data() + 3, std::size_t(received) - 3), port);
                } catch (const ServeError& failure) {
                    answer = kRefused + std::string(failure.what());
                }
                Send(socket, answer.substr(0, kLongestMessage));
            } else if (message[0] == kReload && reloader) {
                reloader->reload();
            }
            if (file >= 0) ::close(file);
        }
    } catch (const std::exception&) {
        exitCode = 1;
    }
    std::exit(exitCode);
}

}  // namespace

MetricsServerProcess::MetricsServerProcess(WebConfig config, MetricsServer::Tail tail,
                                           ServerLimits limits, std::optional<ConfigFiles> files) {
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        throw ServeError(std::string("cannot start the metrics server: ") + std::strerror(errno));
    }
    // A few pages at most wait for the server; past them publish() drops the newest.
    const int room = 4096;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    const pid_t program = ::getpid();
    // Whatever is buffered would be written twice, by both processes.
    std::fflush(nullptr);
    process_ = ::fork();
    if (process_ < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        throw ServeError(std::string("cannot start the metrics server: ") + std::strerror(error));
    }
    if (process_ == 0) {
        ::close(ends[0]);
        Serve(ends[1], program, std::move(config), std::move(tail), limits, std::move(files));
    }
    ::close(ends[1]);
    socket_ = ends[0];
}

MetricsServerProcess::~MetricsServerProcess() {
    ::close(socket_);
    const auto deadline = std::chrono::steady_clock::now() + kStopping;
    while (::waitpid(process_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(process_, SIGKILL);
            ::waitpid(process_, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void MetricsServerProcess::listen(const std::string& host, std::uint16_t port) {
    const std::string request = std::string(1, kListen) + static_cast<char>(port >> 8) +
                                static_cast<char>(port & 0xff) + host;
    std::array<char, kLongestMessage> answer;
    int file = -1;
    const ssize_t received = Send(socket_, request.substr(0, kLongestMessage))
                                 ? Receive(socket_, answer.data(), answer.size(), &file)
                                 : -1;
    if (file >= 0) ::close(file);
    if (received <= 0) throw ServeError("cannot serve metrics: the server's process has ended");
    if (answer[0] != kListening)
        throw ServeError(std::string(answer.data() + 1, std::size_t(received) - 1));
}

void MetricsServerProcess::publish(std::string_view page) {
    const int file = ::memfd_create("korvat-metrics-page", MFD_CLOEXEC);
    if (file < 0) return;
    bool written = true;
    for (std::string_view rest = page; written && !rest.empty();) {
        const ssize_t wrote = ::write(file, rest.data(), rest.size());
        if (wrote > 0) {
            rest.remove_prefix(static_cast<std::size_t>(wrote));
        } else if (wrote < 0 && errno != EINTR) {
            written = false;
        }
    }
    // Refused when the server is behind or has ended: the page is dropped either way.
    if (written) SendWithoutWaiting(socket_, kPage, file);
    ::close(file);
}

void MetricsServerProcess::reload() {
    SendWithoutWaiting(socket_, kReload);
}

}  // namespace korvat::web
