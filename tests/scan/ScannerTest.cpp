#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "scan/ScanSession.h"
#include "scan/Scanner.h"
#include "scan/TabLines.h"
#include "support/NamedCase.h"

namespace korvat::scan {
namespace {

using korvat::testing::PrintTo;
using namespace std::chrono_literals;

// A device on loopback: answers go to the scanner's port from a port of its own.
class LoopbackDevice {
public:
    LoopbackDevice() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~LoopbackDevice() { ::close(socket_); }
    void answer(std::uint16_t port, std::string_view payload) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(socket_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }

private:
    int socket_;
};

// Runs the event loop until `done` or the limit.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// korvat-scan's rows are the rows korvat's refresh writes for the same answers: fields in
// korvat's column order, a short answer with empty cells, two answers in the sorted order.
TEST(Scanner, ItsFirstRefreshShowsTheAnswersAsKorvatsTableDoes) {
    Scanner scanner("127.0.0.1", 0, 0);
    std::vector<ScanReport> reports;
    scanner.onRefresh([&](const ScanReport& report) { reports.push_back(report); });
    std::vector<std::string> failures;
    scanner.onSendFailure([&](int, const std::string& message) { failures.push_back(message); });
    scanner.start();
    // The first poll goes out as soon as the event loop runs.
    ASSERT_TRUE(RunUntil([&] { return scanner.polls() == 1; }, 500ms));
    const LoopbackDevice device;
    device.answer(scanner.localPort(), "MS1,cam-b,10.1.1.2,2.0,02:00:00:00:00:02");
    device.answer(scanner.localPort(), "MS1,cam-a,10.1.1.1,1.0,02:00:00:00:00:01,extra");
    device.answer(scanner.localPort(), "MS1,short");
    device.answer(scanner.localPort(), "PING");
    ASSERT_TRUE(RunUntil([&] { return !reports.empty(); }, 5s));
    scanner.stop();

    EXPECT_TRUE(failures.empty()) << failures.front();
    const ScanReport& report = reports.front();
    EXPECT_EQ(report.poll, 1);
    EXPECT_EQ(report.host, "127.0.0.1");
    EXPECT_EQ(report.broadcast, "127.0.0.255");
    EXPECT_EQ(FormatTabLines(report),
              "127.0.0.1\t10.1.1.1\tcam-a\t02:00:00:00:00:01\t1.0\t0\n"
              "127.0.0.1\t10.1.1.2\tcam-b\t02:00:00:00:00:02\t2.0\t0\n"
              "127.0.0.1\t\tshort\t\t\t0\n"
              "\n");
}

// korvat waits a second for its first poll; korvat-scan polls at once, so its first table
// comes one refresh delay after the start, not two.
TEST(Scanner, TheFirstTableComesOneRefreshDelayAfterTheStart) {
    Scanner scanner("127.0.0.1", 0, 0);
    std::optional<qint64> refreshedAfter;
    QElapsedTimer clock;
    scanner.onRefresh([&](const ScanReport&) { refreshedAfter = clock.elapsed(); });
    clock.start();
    scanner.start();
    ASSERT_TRUE(RunUntil([&] { return refreshedAfter.has_value(); }, 5s));
    scanner.stop();
    EXPECT_GE(*refreshedAfter, kRefreshDelayMs - 20);
    EXPECT_LT(*refreshedAfter, kFirstPollDelayMs + kRefreshDelayMs - 200);
}

struct SessionRun {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};

SessionRun RunSession(const ScanOptions& options, const std::string& host,
                      WriteResult writes = WriteResult::Written) {
    SessionRun run;
    Scanner scanner(host, 0, 0);
    ScanSession session(options, scanner,
                        {[](const ScanReport& report) { return FormatTabLines(report); },
                         [&](std::string_view text) {
                             run.out += text;
                             return writes;
                         },
                         [&](std::string_view text) { run.err += text; }},
                        [&](int code) { run.exitCode = code; });
    scanner.start();
    RunUntil([&] { return run.exitCode.has_value(); }, 5s);
    scanner.stop();
    return run;
}

TEST(ScanSession, OncePrintsOneTableAndEndsWith0) {
    ScanOptions options;
    options.once = true;
    const SessionRun run = RunSession(options, "127.0.0.1");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "\n");  // no device answered: one empty table
    EXPECT_EQ(run.err, "");
}

// In the sealed network nothing routes to 10.99.0.0/24, so the poll cannot be sent.
TEST(ScanSession, OnceWhosePollCannotBeSentEndsWith1AndSaysWhy) {
    ScanOptions options;
    options.once = true;
    const SessionRun run = RunSession(options, "10.99.0.1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "korvat-scan: Socket Error # 101\r\nNetwork is unreachable\n");
}

struct UnsentCase {
    const char* name;
    bool once;
    std::optional<int> polls;
};

class ScanSessionWithAnEnd : public ::testing::TestWithParam<UnsentCase> {};

// A run that was asked for a number of tables would never have them all.
TEST_P(ScanSessionWithAnEnd, WhosePollCannotBeSentEndsWith1AndSaysWhy) {
    ScanOptions options;
    options.once = GetParam().once;
    options.polls = GetParam().polls;
    const SessionRun run = RunSession(options, "10.99.0.1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "korvat-scan: Socket Error # 101\r\nNetwork is unreachable\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanSessionWithAnEnd,
                         ::testing::Values(UnsentCase{"Once", true, {}},
                                           UnsentCase{"OnePoll", false, 1},
                                           UnsentCase{"ThreePolls", false, 3}),
                         korvat::testing::kCaseName);

struct WriteCase {
    const char* name;
    WriteResult result;
    int exitCode;
};

class ScanSessionOutput : public ::testing::TestWithParam<WriteCase> {};

// A table that cannot be written ends a run without end: 0 when nobody reads any more, 1 on
// any other failure; either way the scanner stops, so no further poll goes out.
TEST_P(ScanSessionOutput, ATableThatCannotBeWrittenEndsTheRun) {
    Scanner scanner("127.0.0.1", 0, 0);
    std::optional<int> exitCode;
    int writes = 0;
    ScanSession session(ScanOptions{}, scanner,
                        {[](const ScanReport& report) { return FormatTabLines(report); },
                         [&](std::string_view) {
                             ++writes;
                             return GetParam().result;
                         },
                         [](std::string_view) {}},
                        [&](int code) { exitCode = code; });
    scanner.start();
    ASSERT_TRUE(RunUntil([&] { return exitCode.has_value(); }, 5s));
    EXPECT_EQ(exitCode, GetParam().exitCode);
    EXPECT_EQ(writes, 1);
    RunUntil([] { return false; }, 1200ms);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(scanner.polls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanSessionOutput,
                         ::testing::Values(WriteCase{"ReaderGone", WriteResult::ReaderGone, 0},
                                           WriteCase{"Failed", WriteResult::Failed, 1}),
                         korvat::testing::kCaseName);

// The reader's end is heard from the pipe, before any table: the run ends with 0 and the
// polls stop; a redraw asked for then writes nothing.
TEST(ScanSession, AReaderThatHasGoneEndsTheRunAtOnceWith0) {
    Scanner scanner("127.0.0.1", 0, 0);
    std::optional<int> exitCode;
    std::string out;
    ScanSession session(ScanOptions{}, scanner,
                        {[](const ScanReport& report) { return FormatTabLines(report); },
                         [&](std::string_view text) {
                             out += text;
                             return WriteResult::Written;
                         },
                         [](std::string_view) {}, true},
                        [&](int code) { exitCode = code; });
    scanner.start();
    ASSERT_TRUE(RunUntil([&] { return scanner.polls() == 1; }, 2s));
    session.readerGone();
    EXPECT_EQ(exitCode, 0);
    RunUntil([] { return false; }, 1500ms);  // past the refresh the poll had armed
    session.redraw();
    EXPECT_EQ(out, "");
    EXPECT_EQ(scanner.polls(), 1);
}

// A resized terminal gets the last table again at once, drawn as the format now draws it.
TEST(ScanSession, ARedrawWritesTheLastTableAgain) {
    Scanner scanner("127.0.0.1", 0, 0);
    std::vector<std::string> writes;
    int formatted = 0;
    ScanSession session(ScanOptions{}, scanner,
                        {[&](const ScanReport& report) {
                             return "table " + std::to_string(++formatted) + " of poll " +
                                    std::to_string(report.poll);
                         },
                         [&](std::string_view text) {
                             writes.emplace_back(text);
                             return WriteResult::Written;
                         },
                         [](std::string_view) {}, true},
                        [](int) {});
    session.redraw();
    EXPECT_TRUE(writes.empty());
    scanner.start();
    ASSERT_TRUE(RunUntil([&] { return !writes.empty(); }, 5s));
    session.redraw();
    scanner.stop();
    EXPECT_EQ(writes, std::vector<std::string>({"table 1 of poll 1", "table 2 of poll 1"}));
}

// Without an end a poll that cannot be sent is reported, once for as long as it fails the
// same way, and the polls and the tables go on: the table after a failed poll still comes and
// says that it was not sent.
TEST(ScanSession, AFailedSendWithoutAnEndIsReportedOnceAndTheTablesGoOn) {
    const std::string host = "10.99.0.1";
    Scanner scanner(host, 0, 0);
    std::string err;
    std::vector<ScanReport> reports;
    std::optional<int> exitCode;
    ScanOptions options;
    ScanSession session(options, scanner,
                        {[&](const ScanReport& report) {
                             reports.push_back(report);
                             return FormatTabLines(report);
                         },
                         [](std::string_view) { return WriteResult::Written; },
                         [&](std::string_view text) { err += text; }},
                        [&](int code) { exitCode = code; });
    scanner.start();
    ASSERT_TRUE(RunUntil([&] { return !err.empty(); }, 2s));
    EXPECT_FALSE(exitCode.has_value());
    // The table comes and the next poll still goes out (both driven by hand rather than
    // waiting 1000 and 7777 ms).
    scanner.refreshTick();
    scanner.pollTick();
    scanner.refreshTick();
    scanner.stop();
    EXPECT_EQ(scanner.polls(), 2);
    EXPECT_EQ(err, "korvat-scan: Socket Error # 101\r\nNetwork is unreachable\n");
    ASSERT_EQ(reports.size(), 2u);
    for (const ScanReport& report : reports) {
        ASSERT_EQ(report.interfaces.size(), 1u);
        EXPECT_EQ(report.interfaces.front().broadcast, "10.99.0.255");
        EXPECT_EQ(report.interfaces.front().failure,
                  "Socket Error # 101\r\nNetwork is unreachable");
        EXPECT_FALSE(report.interfaces.front().lastSent.has_value());
    }
    EXPECT_EQ(reports.back().poll, 2);
    EXPECT_EQ(reports.back().failedSends, 2);
}

// Several networks from the one socket: each poll asks for them afresh, one that cannot be had
// is not sent to but the others are, and its failure is said once for as long as it lasts,
// again when it changes; the time a network was last polled stays known while it fails.
TEST(Scanner, PollsEveryNetworkItIsGivenAndSaysOnceWhichCannotBePolled) {
    std::vector<std::vector<InterfacePoll>> polls = {
        {InterfacePoll::Sent("lo", "127.0.0.1", "127.0.0.255"),
         InterfacePoll::Sent("kv1", "127.0.0.2", "127.0.0.255")},
        {InterfacePoll::Sent("lo", "127.0.0.1", "127.0.0.255"),
         InterfacePoll::NotSent("kv1", "interface 'kv1' is down")},
        {InterfacePoll::Sent("lo", "127.0.0.1", "127.0.0.255"),
         InterfacePoll::NotSent("kv1", "interface 'kv1' is down")},
        {InterfacePoll::Sent("lo", "127.0.0.1", "127.0.0.255"),
         InterfacePoll::NotSent("kv1", "no interface named 'kv1'")},
    };
    std::size_t asked = 0;
    Scanner scanner([&] { return polls[std::min(asked++, polls.size() - 1)]; }, 0, 0);
    std::vector<ScanReport> reports;
    scanner.onRefresh([&](const ScanReport& report) { reports.push_back(report); });
    std::vector<std::string> failures;
    scanner.onSendFailure([&](int poll, const std::string& message) {
        failures.push_back(std::to_string(poll) + " " + message);
    });
    asked = 0;  // the networks asked for when it was made are not a poll's
    scanner.start();
    // The first poll and its refresh come by themselves; the next ones are driven by hand
    // rather than waiting 7777 ms for each.
    ASSERT_TRUE(RunUntil([&] { return reports.size() == 1; }, 5s));
    for (int poll = 2; poll <= 4; ++poll) {
        scanner.pollTick();
        scanner.refreshTick();
    }
    scanner.stop();

    EXPECT_EQ(failures, (std::vector<std::string>{"2 interface 'kv1' is down",
                                                  "4 no interface named 'kv1'"}));
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].failedSends, 0);
    EXPECT_EQ(reports[3].failedSends, 3);
    for (const ScanReport& report : reports) {
        ASSERT_EQ(report.interfaces.size(), 2u);
        EXPECT_EQ(report.host, "127.0.0.1");
        EXPECT_TRUE(report.interfaces[0].polled());
        EXPECT_TRUE(report.interfaces[0].lastSent.has_value());
        // Last polled at the first poll, and still then.
        EXPECT_EQ(report.interfaces[1].lastSent, reports[0].interfaces[1].lastSent);
    }
    EXPECT_TRUE(reports[0].interfaces[1].polled());
    EXPECT_TRUE(reports[0].interfaces[1].lastSent.has_value());
    EXPECT_EQ(reports[3].interfaces[1].failure, "no interface named 'kv1'");
}

}  // namespace
}  // namespace korvat::scan
