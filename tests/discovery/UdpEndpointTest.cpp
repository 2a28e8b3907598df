#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Failure.h"
#include "base/HandlerGuard.h"
#include "discovery/DottedQuad.h"
#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "discovery/UdpEndpoint.h"
#include "support/NamedCase.h"

namespace korvat {
namespace {

using testing::PrintTo;

using namespace std::chrono_literals;

// Every endpoint here binds an ephemeral port: another test binary may run at the same time in
// the same namespace, and 15192 belongs to neither.

struct Received {
    std::string payload;
    std::string sender;
    std::uint16_t port = 0;
};

// A device, played by a plain socket on 127.0.0.1.
class ClientSocket {
public:
    ClientSocket() : descriptor_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        if (descriptor_ < 0) throw std::runtime_error("client socket");
        sockaddr_in local = Loopback(0);
        if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            throw std::runtime_error("client bind");
        }
    }
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;
    ~ClientSocket() { ::close(descriptor_); }

    std::uint16_t port() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    void sendTo(std::uint16_t port, std::string_view payload) const {
        sockaddr_in to = Loopback(port);
        ssize_t sent = ::sendto(descriptor_, payload.data(), payload.size(), 0,
                                reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (sent != static_cast<ssize_t>(payload.size())) {
            throw std::runtime_error(std::string("client send: ") + std::strerror(errno));
        }
    }

    std::optional<Received> receive(std::chrono::milliseconds limit) const {
        pollfd waiting{descriptor_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
        std::string buffer(65536, '\0');
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t size = ::recvfrom(descriptor_, buffer.data(), buffer.size(), 0,
                                  reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(size));
        return Received{buffer, inet_ntoa(from.sin_addr), ntohs(from.sin_port)};
    }

private:
    static sockaddr_in Loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    int descriptor_;
};

// Lets the event loop run until done() holds, for a bounded time.
bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// An open endpoint on an ephemeral port that keeps what it receives.
struct RecordingEndpoint {
    RecordingEndpoint() {
        endpoint.setReadHandler([this](const Datagram& datagram) {
            DottedQuadText address;
            received.push_back({std::string(datagram.payload),
                                std::string(DottedQuad(datagram.sender, address)),
                                datagram.senderPort});
        });
        endpoint.open();
    }

    UdpEndpoint endpoint{0};
    std::vector<Received> received;
};

// Takes over the failure reporter for one test.
struct CapturedReports {
    CapturedReports()
        : previous(SetFailureReporter(
              [this](const std::string& message) { messages.push_back(message); })) {}
    ~CapturedReports() { SetFailureReporter(previous); }

    std::vector<std::string> messages;
    FailureReporter previous;
};

int IntOption(int descriptor, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(descriptor, level, name, &value, &length) != 0) return -1;
    return value;
}

std::string Describe(const std::vector<Received>& received) {
    std::string text;
    for (const Received& datagram : received) {
        text +=
            datagram.sender + ":" + std::to_string(datagram.port) + " " + datagram.payload + "\n";
    }
    return text;
}

TEST(UdpEndpoint, OpensAnIPv4DatagramSocketOnAllAddressesWithoutReuseAndWithBroadcast) {
    UdpEndpoint endpoint(0);
    endpoint.open();
    const int descriptor = endpoint.descriptor();

    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length), 0);
    const std::string state =
        std::string("family=") + (local.sin_family == AF_INET ? "inet" : "other") +
        " address=" + inet_ntoa(local.sin_addr) +
        " type=" + (IntOption(descriptor, SOL_SOCKET, SO_TYPE) == SOCK_DGRAM ? "dgram" : "other") +
        " reuseaddr=" + std::to_string(IntOption(descriptor, SOL_SOCKET, SO_REUSEADDR)) +
        " reuseport=" + std::to_string(IntOption(descriptor, SOL_SOCKET, SO_REUSEPORT)) +
        " broadcast=" + std::to_string(IntOption(descriptor, SOL_SOCKET, SO_BROADCAST)) +
        " cloexec=" + std::to_string((::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0) +
        " nonblock=" + std::to_string((::fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0);
    EXPECT_EQ(state,
              "family=inet address=0.0.0.0 type=dgram reuseaddr=0 reuseport=0 broadcast=1 "
              "cloexec=1 nonblock=1");
    EXPECT_NE(endpoint.localPort(), 0);
}

TEST(UdpEndpoint, ASecondEndpointOnTheSamePortFailsAndTheFirstGoesOn) {
    RecordingEndpoint first;
    const std::uint16_t port = first.endpoint.localPort();

    UdpEndpoint second(port);
    try {
        second.open();
        FAIL() << "the second endpoint bound port " << port;
    } catch (const BindError& failure) {
        EXPECT_STREQ(failure.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.isOpen());

    ClientSocket client;
    client.sendTo(port, "still here");
    ASSERT_TRUE(ProcessEventsUntil([&] { return first.received.size() == 1; }));
    EXPECT_EQ(first.received[0].payload, "still here");
}

TEST(UdpEndpoint, DatagramsAreHandledOnlyWhenTheEventLoopRuns) {
    RecordingEndpoint receiver;
    ClientSocket client;
    for (const char* payload : {"one", "two", "three"}) {
        client.sendTo(receiver.endpoint.localPort(), payload);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(receiver.received.empty());

    ASSERT_TRUE(ProcessEventsUntil([&] { return receiver.received.size() == 3; }));
    const std::string from = "127.0.0.1:" + std::to_string(client.port()) + " ";
    EXPECT_EQ(Describe(receiver.received), from + "one\n" + from + "two\n" + from + "three\n");
}

TEST(UdpEndpoint, AFailingHandlerCallIsReportedAndLaterDatagramsAreStillHandled) {
    CapturedReports reports;
    UdpEndpoint endpoint(0);
    std::vector<std::string> handled;
    endpoint.setReadHandler([&](const Datagram& datagram) {
        handled.emplace_back(datagram.payload);
        if (datagram.payload == "bad") throw ListError("Unable to insert a line");
    });
    endpoint.open();

    ClientSocket client;
    for (const char* payload : {"first", "bad", "last"})
        client.sendTo(endpoint.localPort(), payload);
    ASSERT_TRUE(ProcessEventsUntil([&] { return handled.size() == 3; }));
    EXPECT_EQ(handled, (std::vector<std::string>{"first", "bad", "last"}));
    EXPECT_EQ(reports.messages, (std::vector<std::string>{"Unable to insert a line"}));
}

TEST(UdpEndpoint, ABurstOfAnswersIsHandledWholeInSeveralTurnsOfTheEventLoop) {
    constexpr int kBurst = 3000;
    RecordingEndpoint receiver;
    const int granted = IntOption(receiver.endpoint.descriptor(), SOL_SOCKET, SO_RCVBUF);
    if (granted < 4 * 1024 * 1024) {
        GTEST_SKIP() << "the kernel granted only " << granted
                     << " bytes of receive buffer; a forced large buffer needs CAP_NET_ADMIN";
    }

    ClientSocket client;
    for (int i = 0; i < kBurst; ++i) {
        client.sendTo(receiver.endpoint.localPort(),
                      "MS1,dev-" + std::to_string(i) + ",10.0.0.7,1.0,02:00:00:00:00:01");
    }
    QCoreApplication::processEvents();
    const std::size_t afterOneTurn = receiver.received.size();
    EXPECT_GT(afterOneTurn, 0u);
    EXPECT_LT(afterOneTurn, std::size_t{kBurst})
        << "one turn of the event loop took the whole burst";

    ASSERT_TRUE(ProcessEventsUntil([&] { return receiver.received.size() == kBurst; }))
        << receiver.received.size() << " of " << kBurst << " handled";
    EXPECT_EQ(receiver.received.back().payload, "MS1,dev-2999,10.0.0.7,1.0,02:00:00:00:00:01");
}

// Devices answering a poll: 2,000 answers from 20 loopback addresses (127.0.0.2 and up, 100
// each, as gateways would answer for the devices behind them), sent as fast as the kernel
// takes them.
class BurstOfAnswers {
public:
    static constexpr int kAnswers = 2000;
    static constexpr int kSenders = 20;

    BurstOfAnswers() {
        for (int i = 0; i < kSenders; ++i) {
            const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (socket < 0) throw std::runtime_error("device socket");
            sockets_.push_back(socket);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<std::uint32_t>(i));
            if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                throw std::runtime_error("device bind");
        }
    }
    BurstOfAnswers(const BurstOfAnswers&) = delete;
    BurstOfAnswers& operator=(const BurstOfAnswers&) = delete;
    ~BurstOfAnswers() {
        for (const int socket : sockets_)
            ::close(socket);
    }

    // Returns how long sending took.
    std::chrono::microseconds sendTo(std::uint16_t port) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kAnswers; ++n) {
            const std::string record =
                "MS1,burst-" + std::to_string(n) + ",10.0.0.7,1.0,02:00:00:00:00:01";
            ::sendto(sockets_[static_cast<std::size_t>(n % kSenders)], record.data(), record.size(),
                     0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

private:
    std::vector<int> sockets_;
};

struct QueueCase {
    const char* name;
    int receiveBufferBytes;
    bool holdsTheBurst;
};

class KernelQueue : public ::testing::TestWithParam<QueueCase> {};

// A burst of answers arrives within 10 ms of the poll while korvat gets no CPU (a loaded
// machine): the answers wait in the kernel's queue, and what the queue cannot hold is lost
// before korvat reads a byte. While korvat does get the CPU it reads faster than the burst
// comes, but no program can count on the CPU on a busy machine: what it can count on is the
// queue. The stock queue holds a quarter of such a burst; with net.core.rmem_max raised to the
// 8 MiB korvat asks for, it holds it whole.
TEST_P(KernelQueue, ABurstOf2000AnswersToAPollIsStoredWholeOnlyIfTheQueueHoldsIt) {
    UdpEndpoint endpoint(0, GetParam().receiveBufferBytes);
    PollHistory history;
    endpoint.setReadHandler([&](const Datagram& datagram) {
        StoreReplyDatagram(history, datagram.sender, datagram.payload);
    });
    endpoint.open();
    // The kernel doubles what it grants, for its own bookkeeping.
    const int granted = IntOption(endpoint.descriptor(), SOL_SOCKET, SO_RCVBUF);
    if (granted != 2 * GetParam().receiveBufferBytes) {
        GTEST_SKIP() << "the kernel granted " << granted
                     << " bytes of receive queue; a forced size needs CAP_NET_ADMIN";
    }
    const BurstOfAnswers devices;
    ClientSocket listener;
    const std::uint16_t port = endpoint.localPort();
    std::chrono::microseconds sending{0};
    std::thread device([&] {
        if (listener.receive(5s)) sending = devices.sendTo(port);
    });

    history.age();
    endpoint.send("127.0.0.1", listener.port(), "PING");
    device.join();
    std::this_thread::sleep_for(20ms);  // the last answers reach the queue
    QEventLoop untilTheRefresh;
    QTimer::singleShot(1000, &untilTheRefresh, &QEventLoop::quit);
    untilTheRefresh.exec();

    // Nothing is read until the whole burst is queued, so however fast the devices send (on an
    // idle machine, 2,000 answers in 5 to 10 ms) only the queue decides what is kept.
    const int stored = history.ListBox1.count();
    std::printf("%d of %d answers stored with %d bytes of queue; sent in %lld us\n", stored,
                BurstOfAnswers::kAnswers, granted, static_cast<long long>(sending.count()));
    if (GetParam().holdsTheBurst) {
        EXPECT_EQ(stored, BurstOfAnswers::kAnswers);
    } else {
        EXPECT_LT(stored, BurstOfAnswers::kAnswers / 2);
        EXPECT_GT(stored, 0);
    }
    std::set<std::string> distinct;
    for (const SharedText& line : history.ListBox1.lines())
        distinct.emplace(line.view());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(stored));
}

// 208 KiB is net.core.rmem_max on a stock Debian kernel: all that korvat gets without
// CAP_NET_ADMIN, whatever it asks for.
INSTANTIATE_TEST_SUITE_P(Cases, KernelQueue,
                         ::testing::Values(QueueCase{"StockLimit", 212'992, false},
                                           QueueCase{"RaisedLimit",
                                                     UdpEndpoint::kReceiveBufferBytes, true}),
                         testing::kCaseName);

TEST(UdpEndpoint, ADatagramSentToItselfComesBackFromLoopbackAndItsOwnPort) {
    RecordingEndpoint receiver;
    receiver.endpoint.send("127.0.0.1", receiver.endpoint.localPort(), "PING");
    ASSERT_TRUE(ProcessEventsUntil([&] { return receiver.received.size() == 1; }));
    EXPECT_EQ(Describe(receiver.received),
              "127.0.0.1:" + std::to_string(receiver.endpoint.localPort()) + " PING\n");
}

TEST(UdpEndpoint, NothingQueuedIsHandledOnceClosed) {
    RecordingEndpoint receiver;
    ClientSocket client;
    client.sendTo(receiver.endpoint.localPort(), "late");
    receiver.endpoint.close();
    EXPECT_FALSE(receiver.endpoint.isOpen());
    ProcessEventsUntil([] { return false; }, 100ms);
    EXPECT_TRUE(receiver.received.empty());
}

TEST(UdpEndpoint, ClosingFromTheHandlerDropsTheRestOfTheBatch) {
    UdpEndpoint endpoint(0);
    std::vector<std::string> handled;
    endpoint.setReadHandler([&](const Datagram& datagram) {
        handled.emplace_back(datagram.payload);
        endpoint.close();
    });
    endpoint.open();
    ClientSocket client;
    for (const char* payload : {"one", "two", "three"})
        client.sendTo(endpoint.localPort(), payload);

    ASSERT_TRUE(ProcessEventsUntil([&] { return !handled.empty(); }));
    ProcessEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(handled, std::vector<std::string>{"one"});
}

struct SizeCase {
    const char* name;
    std::size_t sent;
    std::size_t handed;
};

class ReceivedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ReceivedSize, DatagramsAreHandedOverUpTo2048Bytes) {
    std::string payload(GetParam().sent, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 26);

    RecordingEndpoint receiver;
    ClientSocket client;
    client.sendTo(receiver.endpoint.localPort(), payload);
    ASSERT_TRUE(ProcessEventsUntil([&] { return receiver.received.size() == 1; }));
    EXPECT_EQ(receiver.received[0].payload, payload.substr(0, GetParam().handed));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceivedSize,
                         ::testing::Values(SizeCase{"Empty", 0, 0}, SizeCase{"OneByte", 1, 1},
                                           SizeCase{"ExactlyTheBuffer", 2048, 2048},
                                           SizeCase{"OneByteOver", 2049, 2048},
                                           SizeCase{"Largest", 65507, 2048}),
                         testing::kCaseName);

struct SendCase {
    const char* name;
    std::string host;
    std::size_t size;
    std::string outcome;
};

class Send : public ::testing::TestWithParam<SendCase> {};

// The error number and its text vary by cause and system, so only the message's form is kept.
std::string Generalized(const std::string& message) {
    static const std::regex socketError("Socket Error # -?[0-9]+\r\n.+");
    if (std::regex_match(message, socketError)) return "Socket Error # <code>\r\n<text>";
    return message;
}

TEST_P(Send, ResolvesTheHostAndSendsOneDatagramFromTheEndpointsPort) {
    UdpEndpoint endpoint(0);
    endpoint.open();
    ClientSocket client;

    std::string outcome;
    try {
        endpoint.send(GetParam().host, client.port(), std::string(GetParam().size, 'x'));
        if (auto received = client.receive(2s)) {
            outcome =
                "received " + std::to_string(received->payload.size()) + " bytes from " +
                received->sender +
                (received->port == endpoint.localPort() ? " at our port" : " at another port");
        } else {
            outcome = "nothing received";
        }
    } catch (const SocketError& failure) {
        outcome = Generalized(failure.what());
    }
    EXPECT_EQ(outcome, GetParam().outcome);
}

const std::string kDelivered = "received 4 bytes from 127.0.0.1 at our port";
const std::string kSocketError = "Socket Error # <code>\r\n<text>";

INSTANTIATE_TEST_SUITE_P(
    Cases, Send,
    ::testing::Values(SendCase{"LowerCaseLocalhost", "localhost", 4, kDelivered},
                      SendCase{"MixedCaseLocalhost", "LoCaLhOsT", 4, kDelivered},
                      SendCase{"DottedQuad", "127.0.0.1", 4, kDelivered},
                      SendCase{"PartOver255", "999.1.1.1", 4, kSocketError},
                      SendCase{"ThreeParts", "1.2.3", 4, kSocketError},
                      SendCase{"Empty", "", 4, kSocketError},
                      SendCase{"TooBig", "127.0.0.1", 70000, "Package Size Too Big."}),
    testing::kCaseName);

}  // namespace
}  // namespace korvat
