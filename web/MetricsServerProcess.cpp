#include "web/MetricsServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "web/MetricsServer.h"
#include "web/ServeForAgent.h"
#include "web/ServerProcessMessage.h"

extern char** environ;

namespace korvat::web {

namespace {

// How long the program waits at its end for the server's process to stop.
constexpr auto kStopping = std::chrono::seconds(5);
// How long it waits at start for the server to say whether it serves: reading a web
// configuration and readying its certificate takes a fraction of that.
constexpr int kListenAnswerMs = 30'000;
// The most that waits on the socket for the server: a few pages; past them publish() drops
// the newest.
constexpr int kSocketRoom = 4096;
// Descriptors of ours are moved above those the server's process is started with.
constexpr int kAboveHanded = 10;

ServeError CannotStart(const char* what, int error) {
    return ServeError(std::string("cannot start the metrics server: ") + what + ": " +
                      std::strerror(error));
}

// A copy of `file` above the descriptors handed to the server, so that handing one over never
// overwrites another.
int Above(int file) {
    return ::fcntl(file, F_DUPFD_CLOEXEC, kAboveHanded);
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = sigabbrev_np(signal);
        return std::string("was killed by SIG") + (name != nullptr ? name : std::to_string(signal));
    }
    if (WIFEXITED(status)) return "ended with exit code " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

MetricsServerProcess::MetricsServerProcess(Image image) : image_(std::move(image)) {
    start();
}

MetricsServerProcess::~MetricsServerProcess() {
    ::close(socket_);
    if (processFile_ >= 0) ::close(processFile_);
    if (process_ < 0) return;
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

void MetricsServerProcess::start() {
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0)
        throw CannotStart("no socket", errno);
    const int ours = Above(ends[0]);
    const int theirs = Above(ends[1]);
    const int shared = image_.sharedFile >= 0 ? Above(image_.sharedFile) : -1;
    ::close(ends[0]);
    ::close(ends[1]);
    ::setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &kSocketRoom, sizeof kSocketRoom);

    // A fresh image, never a fork of this process, which has threads whose locks a fork would
    // copy held. It starts with the signals that end the agent's group held back, and lets them
    // through once it ignores them.
    posix_spawn_file_actions_t handed;
    posix_spawn_file_actions_init(&handed);
    posix_spawn_file_actions_adddup2(&handed, theirs, kAgentSocketDescriptor);
    if (shared >= 0) posix_spawn_file_actions_adddup2(&handed, shared, kSharedFileDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&held, signal);
    posix_spawnattr_setsigmask(&attributes, &held);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    const std::string agent = std::to_string(::getpid());
    std::vector<char*> arguments{const_cast<char*>("korvat-scan"),
                                 const_cast<char*>(kServeForAgentArgument),
                                 const_cast<char*>(agent.c_str())};
    if (image_.webConfigFile) arguments.push_back(image_.webConfigFile->data());
    arguments.push_back(nullptr);
    pid_t process = -1;
    const int error = ::posix_spawn(&process, image_.program.c_str(), &handed, &attributes,
                                    arguments.data(), environ);
    posix_spawn_file_actions_destroy(&handed);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (shared >= 0) ::close(shared);
    if (error != 0) {
        ::close(ours);
        throw CannotStart(image_.program.c_str(), error);
    }
    socket_ = ours;
    process_ = process;
    // Readable once the process has ended; none where the kernel has no such descriptors.
    processFile_ = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    if (processFile_ >= 0) ::fcntl(processFile_, F_SETFD, FD_CLOEXEC);
}

void MetricsServerProcess::listen(const std::string& host, std::uint16_t port) {
    address_.emplace(host, port);
    if (!SendServerProcessMessage(socket_, ServerProcessMessage::Listen(host, port)))
        throw ServeError("cannot serve metrics: the server's process has ended");
    // A signal (a reload asked for as the agent starts) cuts the wait short, not the answer.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenAnswerMs);
    pollfd answer{socket_, POLLIN, 0};
    int ready;
    do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(&answer, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) throw ServeError("cannot serve metrics: the server's process does not answer");
    const News news = takeNews();
    if (news.kind == News::Kind::Refused) throw ServeError(news.text);
    if (news.kind != News::Kind::Serving)
        throw ServeError("cannot serve metrics: the server's process " + news.text);
}

void MetricsServerProcess::publish(std::string_view page) {
    HandedFile file(::memfd_create("korvat-metrics-page", MFD_CLOEXEC));
    if (file.get() < 0) return;
    for (std::string_view rest = page; !rest.empty();) {
        const ssize_t wrote = ::write(file.get(), rest.data(), rest.size());
        if (wrote > 0) {
            rest.remove_prefix(static_cast<std::size_t>(wrote));
        } else if (wrote < 0 && errno != EINTR) {
            return;
        }
    }
    // Kept, never written again, for a process started later.
    lastPage_ = std::move(file);
    sendLastPage();
}

void MetricsServerProcess::sendLastPage() {
    // Refused when the server is behind or has ended: the page is dropped either way.
    if (lastPage_.get() >= 0)
        SendServerProcessMessage(socket_, ServerProcessMessage::Page(lastPage_.get()),
                                 Waiting::DontWait);
}

void MetricsServerProcess::reload() {
    SendServerProcessMessage(socket_, ServerProcessMessage::Reload(), Waiting::DontWait);
}

MetricsServerProcess::News MetricsServerProcess::takeNews() {
    if (ended_) return {};
    // What it said before it ended comes first.
    while (!hungUp_) {
        Received received = ReceiveServerProcessMessage(socket_, Waiting::DontWait);
        if (received.ended) {
            hungUp_ = true;
            break;
        }
        if (!received.message) break;
        using Kind = ServerProcessMessage::Kind;
        if (received.message->kind == Kind::Listening) return {News::Kind::Serving, {}};
        if (received.message->kind == Kind::Refused)
            return {News::Kind::Refused, std::move(received.message->text)};
    }
    // Its end is told by its process descriptor, once it can be reaped and so said how it
    // ended; a process with many threads hangs up a while before. Without one, the hang-up
    // tells it.
    pollfd exit{processFile_, POLLIN, 0};
    const bool exited = processFile_ >= 0 && ::poll(&exit, 1, 0) == 1;
    if (!exited && !(hungUp_ && processFile_ < 0)) return {};
    ended_ = true;
    return {News::Kind::Ended, reap(exited)};
}

std::string MetricsServerProcess::reap(bool waiting) {
    if (process_ < 0) return "ended";
    int status = 0;
    const pid_t ended = ::waitpid(process_, &status, waiting ? 0 : WNOHANG);
    // One that hung up but has not quite ended is reaped when the next one starts: the poll
    // cycle never waits for it.
    if (ended == 0) return "hung up";
    process_ = -1;
    return ended > 0 ? HowItEnded(status) : "ended";
}

void MetricsServerProcess::restart() {
    if (process_ >= 0) {
        ::kill(process_, SIGKILL);
        reap(true);
    }
    ::close(socket_);
    socket_ = -1;
    if (processFile_ >= 0) ::close(processFile_);
    processFile_ = -1;
    start();
    ended_ = false;
    hungUp_ = false;
    if (address_)
        SendServerProcessMessage(socket_,
                                 ServerProcessMessage::Listen(address_->first, address_->second),
                                 Waiting::DontWait);
    sendLastPage();
}

}  // namespace korvat::web
