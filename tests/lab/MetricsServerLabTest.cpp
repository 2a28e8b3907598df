#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/Lab.h"
#include "support/PollRecord.h"
#include "support/Sanitized.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

// A field of /proc/PID/status in kB (VmRSS, VmHWM).
long long StatusKb(const std::string& pid, const std::string& field) {
    QFile status(QString::fromStdString("/proc/" + pid + "/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray::fromStdString(field + ":"))) {
            return line.mid(static_cast<qsizetype>(field.size()) + 1)
                .trimmed()
                .split(' ')[0]
                .toLongLong();
        }
    }
    return -1;
}

// User and system CPU time of all its threads, in clock ticks.
long long CpuTicks(const std::string& pid) {
    QFile stat(QString::fromStdString("/proc/" + pid + "/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces, closed by the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// korvat-scan as an agent with systemd's default of 1,024 open files, while hostile clients
// from other hosts of the subnet do their worst to its metrics port for 14 s (hostile_http.py):
// thousands of idle connections, a header that never ends, one that comes a byte a second,
// clients that pipeline requests and never read, and a table of malformed requests. Its polls keep
// their schedule, it uses little CPU, its memory stays within the README's bound for the server and
// comes back down, each hostile client is refused or answered as it should be, and a real scrape
// gets its page during the flood and after it. Runs alone: the clients load both cores.
TEST(MetricsServerInTheLab, KeepsThePollsAndTheScrapesThroughAFloodOfHostileClients) {
    KORVAT_SKIP_WITHOUT_LAB();
    testing::LabOptions options;
    options.extraDeviceAddresses = 15;
    Lab lab(options);
    const std::vector<std::string> addresses = lab.deviceAddresses();
    std::string sources;
    for (std::size_t i = 1; i < addresses.size(); ++i)
        sources += (sources.empty() ? "" : ",") + addresses[i];

    const testing::PollRecord record;
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "3", "--record-polls", record.path(), "--duration", "90"});
    ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s));
    QFile pidFile(record.path() + ".scan-pid");
    QProcess& scan = lab.startInFinder(
        "bash", {"-c", "echo $$ >\"$1\"; ulimit -n 1024 && exec \"$0\" --metrics 0.0.0.0:9815",
                 KORVAT_SCAN, pidFile.fileName()});
    const auto scrape = [&] {
        const Lab::Run run = lab.runInFinder(
            "curl", {"-s", "-m", "5", "--compressed", "http://127.0.0.1:9815/metrics"}, 10s);
        return run.output.find("\nkorvat_devices 3\n") != std::string::npos;
    };
    QDeadlineTimer ready(20s);
    while (!scrape()) {
        ASSERT_EQ(scan.state(), QProcess::Running) << scan.readAllStandardError().toStdString();
        ASSERT_FALSE(ready.hasExpired()) << "no page with the three devices within 20 s";
        QThread::msleep(100);
    }
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const std::string pid = pidFile.readAll().trimmed().toStdString();
    const long long idleKb = StatusKb(pid, "VmRSS");
    // The peak from now on.
    QFile clearRefs(QString::fromStdString("/proc/" + pid + "/clear_refs"));
    ASSERT_TRUE(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1);
    clearRefs.close();
    const long long cpuBefore = CpuTicks(pid);
    QElapsedTimer flood;
    flood.start();

    QProcess& hostile = lab.startInDevices(
        "python3", {KORVAT_HOSTILE_HTTP, QString::fromStdString(lab.finderAddress()), "9815", "14",
                    QString::fromStdString(sources)});
    std::vector<bool> scrapes;
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(3000);
        scrapes.push_back(scrape());
    }
    ASSERT_TRUE(hostile.waitForFinished(60'000));
    const long long cpuTicks = CpuTicks(pid) - cpuBefore;
    const double seconds = static_cast<double>(flood.elapsed()) / 1000;
    const long long peakKb = StatusKb(pid, "VmHWM");
    const bool scrapeAfter = scrape();
    // Every connection goes once it has been idle for 10 s.
    const auto connections = [&] {
        return lab
            .runInFinder("bash", {"-c", "ss -Htn state established '( sport = :9815 )' | wc -l"},
                         10s)
            .output;
    };
    QDeadlineTimer drained(15s);
    while (connections() != "0\n" && !drained.hasExpired())
        QThread::msleep(250);
    const long long afterKb = StatusKb(pid, "VmRSS");
    // Three gaps, the flood's whole length among them.
    record.waitForPolls(4, 20s);
    const std::vector<testing::PollRecord::Poll> polls = record.polls();

    const std::string view = hostile.readAllStandardOutput().toStdString();
    std::printf("%s", hostile.readAllStandardError().constData());
    std::printf("CPU %.2f s over %.1f s; resident %lld kB idle, peak %lld kB, %lld kB after\n",
                static_cast<double>(cpuTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK)),
                seconds, idleKb, peakKb, afterKb);
    std::string gaps;
    for (std::size_t i = 1; i < polls.size(); ++i) {
        gaps += std::to_string(polls[i].monotonicMs - polls[i - 1].monotonicMs) + " ";
    }
    std::printf("poll gaps: %sms\n", gaps.c_str());

    EXPECT_EQ(view,
              "endless header: closed by the server\n"
              "malformed 100,000 header lines: HTTP/1.1 431 Request Header Fields Too Large\n"
              "malformed NUL in request line: HTTP/1.1 404 Not Found\n"
              "malformed TLS hello: closed without an answer\n"
              "malformed bad header line: HTTP/1.1 400 Bad Request\n"
              "malformed body on GET: HTTP/1.1 400 Bad Request\n"
              "malformed no version: closed without an answer\n"
              "malformed truncated chunked body: HTTP/1.1 405 Method Not Allowed\n"
              "malformed unknown version: HTTP/1.1 505 HTTP Version Not Supported\n"
              "pipelined: 40 clients sent their requests and read nothing\n"
              "slow header: closed by the server\n");
    EXPECT_EQ(scrapes, std::vector<bool>(3, true)) << "a scrape during the flood failed";
    EXPECT_TRUE(scrapeAfter);
    EXPECT_EQ(connections(), "0\n") << "connections left 15 s after the flood";
    ASSERT_GE(polls.size(), 4u);
    for (std::size_t i = 1; i < polls.size(); ++i) {
        EXPECT_NEAR(polls[i].monotonicMs - polls[i - 1].monotonicMs, 7777, 100) << "gap " << i;
    }
    // Against about 80 % of a core when descriptors ran out under Qt HTTP Server.
    EXPECT_LT(static_cast<double>(cpuTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK)),
              0.05 * seconds * (testing::kSanitizedBuild ? 4 : 1));
    // The README's bound for the server: 8 MiB beyond what the agent holds idle.
    if (!testing::kSanitizedBuild) {
        EXPECT_LT(peakKb - idleKb, 8 * 1024);
        EXPECT_LT(afterKb - idleKb, 2 * 1024) << "memory did not come back down";
    }
    EXPECT_EQ(scan.state(), QProcess::Running);
}

}  // namespace
}  // namespace korvat
