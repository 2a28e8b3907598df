#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "scan/CycleCountCells.h"
#include "scan/MetricsServerKeeper.h"
#include "support/ChildProcess.h"
#include "web/MetricsServerProcess.h"
#include "web/SharedMemory.h"

namespace korvat::scan {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::uint16_t kPort = 9831;

// The server's process: the one child of this test.
pid_t ServerProcess() {
    return korvat::testing::FirstChildOf(::getpid());
}

// A socket that holds the port, once the server that had it has let it go; -1 if none could.
int TakePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0; tries < 500; ++tries) {
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(socket, 1) == 0)
            return socket;
        ::usleep(1000);
    }
    ::close(socket);
    return -1;
}

// Runs the event loop until `done`, for at most `limit`.
bool LoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

// A server's process that dies is started again, and counted; one that cannot serve (its port
// taken meanwhile) ends at once, and each next one starts later, up to the longest delay, the
// log saying so; once it can serve again it does, and the delay starts over.
TEST(MetricsServerKeeper, StartsAnotherAndBacksOffWhileTheyKeepEnding) {
    web::SharedMemory<CycleCountCells> cells;
    web::MetricsServerProcess server({KORVAT_SCAN, cells.descriptor(), {}});
    server.listen("127.0.0.1", kPort);
    std::vector<std::string> log;
    MetricsServerKeeper keeper(server, *cells,
                               [&log](const std::string& line) { log.push_back(line); },
                               {.first = 100ms, .longest = 400ms, .steady = 10s});

    ASSERT_EQ(::kill(ServerProcess(), SIGKILL), 0);
    const int taken = TakePort();
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(LoopUntil([&] { return cells->serverRestarts >= 5; }, 10s))
        << ::testing::PrintToString(log);
    ::close(taken);
    const auto serving = [&] {
        return std::count(log.begin(), log.end(), "the metrics server serves again") == 1;
    };
    ASSERT_TRUE(LoopUntil(serving, 10s)) << ::testing::PrintToString(log);

    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0],
              "the metrics server's process was killed by SIGKILL; another starts in 0.1 s");
    EXPECT_THAT(log[1], HasSubstr("the metrics server's new process cannot serve: "));
    EXPECT_THAT(log[2], HasSubstr("; another starts in 0.2 s, as the last ones ended soon after "
                                  "they started"));
    EXPECT_THAT(log[4], HasSubstr("; another starts in 0.4 s, as the last ones"));
    EXPECT_THAT(log[6], HasSubstr("; another starts in 0.4 s, as the last ones"));
    EXPECT_EQ(log.back(), "the metrics server serves again");
}

}  // namespace
}  // namespace korvat::scan
