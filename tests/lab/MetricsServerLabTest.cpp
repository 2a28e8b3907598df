#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/Lab.h"
#include "support/PollRecord.h"
#include "support/Sanitized.h"
#include "support/ThreadWatch.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

// docs/agent.md's bound for the server's memory, beyond what korvat-scan holds idle: 2,048
// connections and a quarter more being let go of, of 16 KiB each, and the threads.
constexpr long long kServerMemoryBoundKb = 96 * 1024;

// korvat-scan's process and its children: the one its metrics server runs in.
std::vector<std::string> WithServer(const std::string& pid) {
    std::vector<std::string> pids{pid};
    QFile children(QString::fromStdString("/proc/" + pid + "/task/" + pid + "/children"));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : children.readAll().trimmed().split(' ')) {
            if (!child.isEmpty()) pids.push_back(child.toStdString());
        }
    }
    return pids;
}

// A field of /proc/PID/status in kB (VmRSS, VmHWM), summed over korvat-scan's processes.
long long StatusKb(const std::string& pid, const std::string& field) {
    long long sum = 0;
    for (const std::string& process : WithServer(pid)) {
        QFile status(QString::fromStdString("/proc/" + process + "/status"));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(QByteArray::fromStdString(field + ":"))) {
                sum += line.mid(static_cast<qsizetype>(field.size()) + 1)
                           .trimmed()
                           .split(' ')[0]
                           .toLongLong();
            }
        }
    }
    return sum;
}

// Each of korvat-scan's processes counts its peak (VmHWM) from now on.
bool ResetPeaks(const std::string& pid) {
    for (const std::string& process : WithServer(pid)) {
        QFile clearRefs(QString::fromStdString("/proc/" + process + "/clear_refs"));
        if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) return false;
    }
    return true;
}

// User and system CPU time of all the threads of korvat-scan's processes, in clock ticks.
long long CpuTicks(const std::string& pid) {
    long long sum = 0;
    for (const std::string& process : WithServer(pid)) {
        QFile stat(QString::fromStdString("/proc/" + process + "/stat"));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QByteArray text = stat.readAll();
        // The fields after the command name, which may hold spaces, closed by the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        sum += fields[11].toLongLong() + fields[12].toLongLong();
    }
    return sum;
}

// Gap i's second poll left late when the gap is long (looked at from when it was due to when it
// came); when the gap is short, its first poll did, and is looked at from 150 ms before it.
std::pair<long long, long long> Stretch(const std::vector<testing::PollRecord::Poll>& polls,
                                        std::size_t i) {
    const bool late = polls[i].monotonicMs - polls[i - 1].monotonicMs > 7777;
    const long long came = late ? polls[i].monotonicMs : polls[i - 1].monotonicMs;
    return {late ? polls[i - 1].monotonicMs + 7777 - 50 : came - 200, came};
}

// The gaps between the polls a device heard, one line, and where korvat-scan's main thread was
// and who had the CPU while the poll farthest from its schedule was due, for the test's log.
void PrintPollGaps(const std::vector<testing::PollRecord::Poll>& polls,
                   const testing::ThreadWatch& watch) {
    std::string gaps;
    std::size_t farthest = 0;
    long long off = 0;
    for (std::size_t i = 1; i < polls.size(); ++i) {
        const long long gap = polls[i].monotonicMs - polls[i - 1].monotonicMs;
        gaps += std::to_string(gap) + " ";
        if (std::abs(gap - 7777) > off) {
            off = std::abs(gap - 7777);
            farthest = i;
        }
    }
    std::printf("poll gaps: %sms\n", gaps.c_str());
    if (farthest > 0) {
        const auto [from, to] = Stretch(polls, farthest);
        std::printf("gap %zu, the farthest off (%lld ms), in korvat-scan:\n%s", farthest, off,
                    watch.report(from, to).c_str());
    }
}

// Every poll left on schedule, within 100 ms, whatever the clients did meanwhile; a poll that
// did not says where korvat-scan's main thread was and which threads had the CPU.
void ExpectPollsOnSchedule(const std::vector<testing::PollRecord::Poll>& polls,
                           const testing::ThreadWatch& watch) {
    for (std::size_t i = 1; i < polls.size(); ++i) {
        const long long gap = polls[i].monotonicMs - polls[i - 1].monotonicMs;
        if (std::abs(gap - 7777) <= 100) continue;
        const auto [from, to] = Stretch(polls, i);
        ADD_FAILURE() << "gap " << i << " is " << gap << " ms, not 7777 +- 100; korvat-scan then\n"
                      << watch.report(from, to);
    }
}

// korvat-scan as an agent with systemd's default of 1,024 open files, while hostile clients
// from other hosts of the subnet do their worst to its metrics port for 14 s (hostile_http.py):
// thousands of idle connections, a header that never ends, one that comes a byte a second,
// clients that pipeline requests and never read, and a table of malformed requests. Its polls keep
// their schedule, it uses little CPU, its memory stays within docs/agent.md's bound for the server
// and comes back down, each hostile client is refused or answered as it should be, and a real
// scrape gets its page during the flood and after it. Runs alone: the clients load both cores.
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
    // In a session of its own, as systemd starts a service: the kernel's autogroups give it a
    // share of the CPU apart from this test's and the lab's other programs.
    QProcess& scan = lab.startInFinder(
        "setsid", {"--wait", "bash", "-c",
                   "echo $$ >\"$1\"; ulimit -n 1024 && exec \"$0\" --metrics 0.0.0.0:9815",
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
    ASSERT_TRUE(ResetPeaks(pid));
    const long long cpuBefore = CpuTicks(pid);
    const testing::ThreadWatch watch(pid);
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
    PrintPollGaps(polls, watch);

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
    ExpectPollsOnSchedule(polls, watch);
    // Against about 80 % of a core when descriptors ran out under Qt HTTP Server.
    EXPECT_LT(static_cast<double>(cpuTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK)),
              0.05 * seconds * (testing::kSanitizedBuild ? 4 : 1));
    if (!testing::kSanitizedBuild) {
        EXPECT_LT(peakKb - idleKb, kServerMemoryBoundKb) << "docs/agent.md's bound for the server";
        EXPECT_LT(afterKb - idleKb, 2 * 1024) << "memory did not come back down";
    }
    EXPECT_EQ(scan.state(), QProcess::Running);
}

// The device series of a page, in order.
std::vector<std::string> DeviceSeries(const std::string& page) {
    std::vector<std::string> series;
    std::size_t at = 0;
    while ((at = page.find("\nkorvat_device_timeout_polls{", at)) != std::string::npos) {
        const std::size_t end = page.find('\n', at + 1);
        series.push_back(page.substr(at + 1, end - at - 1));
        at = end;
    }
    return series;
}

// The metrics server's process killed as the kernel's OOM killer would kill it, three times,
// each a while after the last: each time another serves the same page within a few seconds and
// the log says why, the restarts are counted, the device table is the same before and after,
// and no poll moves off its schedule.
TEST(MetricsServerInTheLab, AServerKilledIsBackWithinSecondsAndNoPollMoves) {
    KORVAT_SKIP_WITHOUT_LAB();
    Lab lab;
    const testing::PollRecord record;
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "3", "--record-polls", record.path(), "--duration", "90"});
    ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s));
    QProcess& scan = lab.startInFinder(KORVAT_SCAN, {"--metrics", "0.0.0.0:9815"});
    const auto page = [&] {
        return lab.runInFinder("curl", {"-s", "-m", "2", "http://127.0.0.1:9815/metrics"}, 5s)
            .output;
    };
    QDeadlineTimer ready(20s);
    while (page().find("\nkorvat_devices 3\n") == std::string::npos) {
        ASSERT_EQ(scan.state(), QProcess::Running) << scan.readAllStandardError().toStdString();
        ASSERT_FALSE(ready.hasExpired()) << "no page with the three devices within 20 s";
        QThread::msleep(100);
    }
    const std::string pid = std::to_string(scan.processId());
    const testing::ThreadWatch watch(pid);
    const std::vector<std::string> before = DeviceSeries(page());
    ASSERT_EQ(before.size(), 3u);

    for (int killed = 1; killed <= 3; ++killed) {
        const std::vector<std::string> processes = WithServer(pid);
        ASSERT_EQ(processes.size(), 2u);
        ASSERT_EQ(::kill(std::stoi(processes[1]), SIGKILL), 0);
        QElapsedTimer back;
        back.start();
        const std::string counted =
            "\nkorvat_metrics_server_restarts_total " + std::to_string(killed) + "\n";
        std::string served;
        while ((served = page()).find(counted) == std::string::npos && back.elapsed() < 10'000)
            QThread::msleep(50);
        std::printf("server killed %d: serving again after %lld ms\n", killed, back.elapsed());
        EXPECT_LT(back.elapsed(), 4000) << "not back within a few seconds";
        EXPECT_EQ(DeviceSeries(served), before);
        // Each a while after the last, as one the OOM killer picks now and then: not a server
        // that fails at its start, which would be started again later each time.
        if (killed < 3)
            QThread::msleep(static_cast<unsigned long>(std::max(0LL, 12'000 - back.elapsed())));
    }
    record.waitForPolls(record.polls().size() + 1, 20s);
    const std::vector<testing::PollRecord::Poll> polls = record.polls();
    PrintPollGaps(polls, watch);
    ASSERT_GE(polls.size(), 5u);
    ExpectPollsOnSchedule(polls, watch);
    EXPECT_EQ(DeviceSeries(page()), before);
    ASSERT_EQ(scan.state(), QProcess::Running);
    ::kill(std::stoi(pid), SIGTERM);
    ASSERT_TRUE(scan.waitForFinished(10'000));
    const std::string log = scan.readAllStandardError().toStdString();
    EXPECT_EQ(log,
              "korvat-scan: the metrics server's process was killed by SIGKILL; another starts "
              "in 1 s\nkorvat-scan: the metrics server serves again\n"
              "korvat-scan: the metrics server's process was killed by SIGKILL; another starts "
              "in 1 s\nkorvat-scan: the metrics server serves again\n"
              "korvat-scan: the metrics server's process was killed by SIGKILL; another starts "
              "in 1 s\nkorvat-scan: the metrics server serves again\n");
    EXPECT_EQ(scan.exitCode(), 0);
}

// One phase of the many-hosts test: which attacks of many_hosts.py run at once.
struct ManyHostsAttack {
    std::string name;
    std::vector<QString> kinds;
    // Whether the honest client's connection, kept after its first page, must serve every
    // later scrape: silent connections make room before it.
    bool honestConnectionKept = false;
};

void PrintTo(const ManyHostsAttack& attack, std::ostream* out) {
    *out << attack.name;
}

class ManyHostsFlood : public ::testing::TestWithParam<ManyHostsAttack> {};

constexpr int kAttackingHosts = 512;
// What may stay of the server's memory once the attackers have gone: the pieces thousands of
// TLS connections leave in the heap, against the tens of MiB they took.
constexpr long long kServerMemoryAfterKb = 8 * 1024;

// korvat-scan set up as docs/agent.md has it for a Prometheus on another computer: every address,
// HTTPS with a certificate made by openssl, one user with a bcrypt hash of cost 10 from
// htpasswd, and systemd's default soft limit of 1,024 open files. While 512 other hosts of its
// network attack its port for 20 s (many_hosts.py; their idle connections are twice the
// server's 2,048 slots), an honest client scrapes it from another
// host as Prometheus does (honest_scrape.py: every 3 s, a 10 s timeout, the connection kept when
// the server keeps it). Every honest scrape is served within those 10 s, the polls keep their
// schedule within 100 ms, and the peak memory stays within docs/agent.md's bound for the server.
// Runs alone: the attackers load both cores.
TEST_P(ManyHostsFlood, ServesEveryHonestScrapeAndKeepsThePolls) {
    KORVAT_SKIP_WITHOUT_LAB();
    const ManyHostsAttack& attack = GetParam();
    Lab lab;
    // The honest client is the devices' address; the attackers are hosts of their own.
    const QString honestSource = QString::fromStdString(lab.deviceAddresses()[0]);
    QProcess hosts;
    hosts.start("bash", {Lab::Script(), "hosts", QString::fromStdString(lab.name()),
                         QString::number(kAttackingHosts)});
    ASSERT_TRUE(hosts.waitForFinished(30'000) && hosts.exitCode() == 0)
        << hosts.readAllStandardError().toStdString();
    const QString attackers = QString::fromLatin1(hosts.readAllStandardOutput()).trimmed();
    const QString finder = QString::fromStdString(lab.finderAddress());

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const Lab::Run made = lab.runInFinder("bash",
                                          {"-c", R"sh(set -e; cd "$1"
            openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
                -subj "/CN=$2" -addext "subjectAltName=IP:$2" \
                -keyout tls.key -out tls.crt 2>/dev/null
            printf 'tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n' >web.yml
            printf 'basic_auth_users:\n  prometheus: %s\n' \
                "$(htpasswd -nbBC 10 prometheus 'right horse' | cut -d: -f2-)" >>web.yml)sh",
                                           "make", work.path(), finder},
                                          30s);
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    const testing::PollRecord record;
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "3", "--record-polls", record.path(), "--duration", "120"});
    ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s));
    const QString pidPath = work.filePath("scan-pid");
    // In a session of its own, as systemd starts a service (see above).
    QProcess& scan =
        lab.startInFinder("setsid", {"--wait", "bash", "-c",
                                     "echo $$ >\"$1\"; ulimit -Sn 1024 && "
                                     "exec \"$0\" --metrics 0.0.0.0:9815 --web.config.file \"$2\"",
                                     KORVAT_SCAN, pidPath, work.filePath("web.yml")});
    const QString url = "https://" + finder + ":9815/metrics";
    // Scrapes as Prometheus does for `seconds`, from the honest host; its scrapes, one a line.
    const auto honest = [&](int seconds) {
        return QStringList{
            KORVAT_HONEST_SCRAPE, url, work.filePath("tls.crt"), "prometheus",
            "right horse",        "3", QString::number(seconds), "^korvat_devices 3$",
            honestSource};
    };
    QDeadlineTimer ready(20s);
    while (lab.runInDevices("python3", honest(0), 20s).output.find("\"served\": true") ==
           std::string::npos) {
        ASSERT_EQ(scan.state(), QProcess::Running) << scan.readAllStandardError().toStdString();
        ASSERT_FALSE(ready.hasExpired()) << "no page with the three devices within 20 s";
        QThread::msleep(200);
    }
    QFile pidFile(pidPath);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const std::string pid = pidFile.readAll().trimmed().toStdString();
    const long long idleKb = StatusKb(pid, "VmRSS");
    ASSERT_TRUE(ResetPeaks(pid));
    const long long cpuBefore = CpuTicks(pid);
    const testing::ThreadWatch watch(pid);
    QElapsedTimer phase;
    phase.start();

    constexpr int kAttackSeconds = 20;
    std::vector<QProcess*> attacks;
    // The attackers stand for other computers, whose CPU is not korvat-scan's: niced, they take
    // what korvat-scan and the poll record leave.
    for (const QString& kind : attack.kinds) {
        attacks.push_back(
            &lab.startInDevices("nice", {"-n", "10", "python3", KORVAT_MANY_HOSTS, kind, finder,
                                         "9815", QString::number(kAttackSeconds), attackers}));
    }
    // Once the attackers hold what they can, and until they stop: scrapes at 0, 3, ..., 15 s.
    QThread::msleep(2000);
    QProcess& scraper = lab.startInDevices("python3", honest(kAttackSeconds - 4));
    ASSERT_TRUE(scraper.waitForFinished(60'000));
    for (QProcess* attacker : attacks)
        ASSERT_TRUE(attacker->waitForFinished(60'000));
    const double seconds = static_cast<double>(phase.elapsed()) / 1000;
    const double cpu = static_cast<double>(CpuTicks(pid) - cpuBefore) /
                       static_cast<double>(::sysconf(_SC_CLK_TCK));
    const long long peakKb = StatusKb(pid, "VmHWM");
    // Once the attackers have gone, so has what their connections took.
    long long afterKb = StatusKb(pid, "VmRSS");
    QDeadlineTimer settled(15s);
    while (afterKb - idleKb >= kServerMemoryAfterKb && !settled.hasExpired()) {
        QThread::msleep(250);
        afterKb = StatusKb(pid, "VmRSS");
    }
    // The polls of the whole phase, and the one after it.
    record.waitForPolls(record.polls().size() + 1, 20s);
    const std::vector<testing::PollRecord::Poll> polls = record.polls();

    for (QProcess* attacker : attacks) {
        std::printf("%s%s", attacker->readAllStandardOutput().constData(),
                    attacker->readAllStandardError().constData());
    }
    std::printf(
        "korvat-scan: CPU %.2f s over %.1f s; resident %lld kB idle, peak %lld kB, %lld kB "
        "after\n",
        cpu, seconds, idleKb, peakKb, afterKb);
    int scrapes = 0;
    for (const QByteArray& line : scraper.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        ++scrapes;
        const QJsonObject scrape = QJsonDocument::fromJson(line).object();
        std::printf("honest scrape: %s\n", line.constData());
        EXPECT_TRUE(scrape["served"].toBool()) << "not served within 10 s: " << line.constData();
        if (attack.honestConnectionKept && scrapes > 1) {
            EXPECT_TRUE(scrape["reused"].toBool()) << "its kept connection closed for a silent one";
        }
    }
    std::printf("%s", scraper.readAllStandardError().constData());
    EXPECT_GE(scrapes, 5) << "the honest client did not keep its schedule";
    PrintPollGaps(polls, watch);
    ASSERT_GE(polls.size(), 4u);
    ExpectPollsOnSchedule(polls, watch);
    if (!testing::kSanitizedBuild) {
        EXPECT_LT(peakKb - idleKb, kServerMemoryBoundKb) << "docs/agent.md's bound for the server";
        EXPECT_LT(afterKb - idleKb, kServerMemoryAfterKb) << "memory did not come back down";
    }
    EXPECT_EQ(scan.state(), QProcess::Running) << scan.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    MetricsServerInTheLab, ManyHostsFlood,
    ::testing::Values(ManyHostsAttack{"IdleConnections", {"idle"}, true},
                      ManyHostsAttack{"WrongPasswords", {"passwords"}},
                      ManyHostsAttack{"Handshakes", {"handshakes"}},
                      ManyHostsAttack{"AllAtOnce", {"idle", "passwords", "handshakes"}}),
    [](const ::testing::TestParamInfo<ManyHostsAttack>& info) { return info.param.name; });

}  // namespace
}  // namespace korvat
