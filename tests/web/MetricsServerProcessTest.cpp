#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"
#include "web/MetricsServer.h"
#include "web/MetricsServerProcess.h"
#include "web/SharedMemory.h"

namespace korvat::web {
namespace {

using namespace std::chrono_literals;

// The body of GET /metrics on loopback, or what went wrong. Each test has a port of its own, as
// they may run at the same time.
std::string Scrape(std::uint16_t port) {
    return testing::BodyOf(testing::AskLoopback(port, "GET", "/metrics"));
}

// Scrapes until the body is `expected`, for at most five seconds; the last body.
std::string ScrapeUntil(std::uint16_t port, const std::string& expected) {
    std::string body;
    for (auto waited = 0ms; waited < 5s; waited += 20ms) {
        if ((body = Scrape(port)) == expected) break;
        std::this_thread::sleep_for(20ms);
    }
    return body;
}

// The process this one started, the server's.
pid_t ServerProcess() {
    return testing::FirstChildOf(::getpid());
}

std::string CommandName(pid_t process) {
    std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string ProgramOf(pid_t process) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
}

// The count the test's server image serves after each page.
using Polls = SharedMemory<std::atomic<int>>;

MetricsServerProcess::Image TestImage(const Polls& polls) {
    return {KORVAT_SERVER_IMAGE, polls.descriptor(), {}};
}

// Scraped from its own process, started from a fresh image at the priority below the
// program's, the page comes as it was last handed over and the tail as the memory shared with
// it holds at the scrape.
TEST(MetricsServerProcess, ServesTheLastPageAndTheTailOfTheMomentFromAProcessOfItsOwn) {
    Polls polls(0);
    MetricsServerProcess server(TestImage(polls));
    server.listen("127.0.0.1", 9817);
    const pid_t process = ServerProcess();
    ASSERT_GT(process, 0);
    EXPECT_EQ(CommandName(process), "korvat-metrics");
    EXPECT_EQ(ProgramOf(process), std::filesystem::canonical(KORVAT_SERVER_IMAGE).string());
    EXPECT_EQ(::getpriority(PRIO_PROCESS, process),
              std::min(::getpriority(PRIO_PROCESS, 0) + 10, 19));

    server.publish("devices 1\n");
    *polls = 7;
    EXPECT_EQ(ScrapeUntil(9817, "devices 1\npolls 7\n"), "devices 1\npolls 7\n");
    server.publish("devices 2\n");
    *polls = 8;
    EXPECT_EQ(ScrapeUntil(9817, "devices 2\npolls 8\n"), "devices 2\npolls 8\n");
}

// A server that takes nothing (stopped here) never holds the program up: the pages it has no room
// for are dropped, and once it goes on it serves the next one.
TEST(MetricsServerProcess, HandsPagesOverWithoutEverWaitingForTheServer) {
    Polls polls(0);
    MetricsServerProcess server(TestImage(polls));
    server.listen("127.0.0.1", 9818);
    const pid_t process = ServerProcess();
    ASSERT_EQ(::kill(process, SIGSTOP), 0);
    const std::string page(1 << 20, '#');
    for (int i = 0; i < 200; ++i)
        server.publish(page);
    ASSERT_EQ(::kill(process, SIGCONT), 0);
    // What was queued before it stopped may come first; the next page is served in the end.
    std::this_thread::sleep_for(200ms);
    server.publish("devices 3\n");
    EXPECT_EQ(ScrapeUntil(9818, "devices 3\npolls 0\n"), "devices 3\npolls 0\n");
}

// The program sees at once when its server has gone (its socket hangs up, and the news says
// how), and ending the program ends the server.
TEST(MetricsServerProcess, EndsWithTheProgramAndHangsUpWhenItEnds) {
    Polls polls(0);
    pid_t process = -1;
    {
        MetricsServerProcess server(TestImage(polls));
        server.listen("127.0.0.1", 9819);
        process = ServerProcess();
        pollfd watched{server.descriptor(), POLLIN, 0};
        EXPECT_EQ(::poll(&watched, 1, 0), 0);
    }
    EXPECT_NE(::kill(process, 0), 0) << "the server's process outlived the program";

    MetricsServerProcess server(TestImage(polls));
    server.listen("127.0.0.1", 9819);
    ASSERT_EQ(::kill(ServerProcess(), SIGKILL), 0);
    pollfd watched{server.descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&watched, 1, 5000), 1);
    EXPECT_TRUE(watched.revents & POLLHUP);
    // Told once it can be reaped, so that the news says how it ended.
    pollfd exited{server.exitDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&exited, 1, 5000), 1);
    const MetricsServerProcess::News news = server.takeNews();
    EXPECT_EQ(news.kind, MetricsServerProcess::News::Kind::Ended);
    EXPECT_EQ(news.text, "was killed by SIGKILL");
    EXPECT_EQ(server.takeNews().kind, MetricsServerProcess::News::Kind::Nothing);
}

// A server's process that died is followed by another from a fresh image, which serves the same
// address with the latest page, unasked, and says so.
TEST(MetricsServerProcess, AnotherProcessServesTheSameAddressAndTheLatestPage) {
    Polls polls(4);
    MetricsServerProcess server(TestImage(polls));
    server.listen("127.0.0.1", 9820);
    server.publish("devices 4\n");
    ASSERT_EQ(ScrapeUntil(9820, "devices 4\npolls 4\n"), "devices 4\npolls 4\n");
    const pid_t first = ServerProcess();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    pollfd hungUp{server.descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&hungUp, 1, 5000), 1);

    server.restart();
    EXPECT_EQ(ScrapeUntil(9820, "devices 4\npolls 4\n"), "devices 4\npolls 4\n");
    const pid_t second = ServerProcess();
    EXPECT_NE(second, first);
    EXPECT_EQ(ProgramOf(second), std::filesystem::canonical(KORVAT_SERVER_IMAGE).string());
    pollfd answered{server.descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&answered, 1, 5000), 1);
    EXPECT_EQ(server.takeNews().kind, MetricsServerProcess::News::Kind::Serving);
    EXPECT_EQ(server.takeNews().kind, MetricsServerProcess::News::Kind::Nothing);
}

// An address the server cannot have is refused in its words, at start.
TEST(MetricsServerProcess, SaysWhyItCannotListen) {
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9821);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    Polls polls(0);
    MetricsServerProcess server(TestImage(polls));
    try {
        server.listen("127.0.0.1", 9821);
        ADD_FAILURE() << "listened on a port taken";
    } catch (const ServeError& failure) {
        EXPECT_THAT(failure.what(), ::testing::HasSubstr("9821"));
    }
    ::close(taken);
}

}  // namespace
}  // namespace korvat::web
