#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Lab.h"
#include "support/PollRecord.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

// Inside the finder namespace, which is ours alone: nothing else listens there.
constexpr const char* kMetrics = "127.0.0.1:9815";
constexpr const char* kPrometheus = "127.0.0.1:9090";

// A device whose name and version hold escape sequences, a backslash and a byte that is not
// UTF-8: MS1,<ESC>[31mevil\<CR>,10.0.0.66,<ESC>]0;x<BEL>,<0xff>
constexpr const char* kHostileHex =
    "4d53312c"
    "1b5b33316d6576696c5c0d2c"
    "31302e302e302e36362c"
    "1b5d303b78072c"
    "ff";

// Prometheus' answer to an instant query: the value of each series, by one of its labels.
std::map<std::string, std::string> ValuesByLabel(const std::string& answer, const QString& label) {
    std::map<std::string, std::string> values;
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    if (reply["status"].toString() != "success") return values;
    for (const QJsonValue& series : reply["data"].toObject()["result"].toArray()) {
        const QJsonObject object = series.toObject();
        values[object["metric"].toObject()[label].toString().toStdString()] =
            object["value"].toArray()[1].toString().toStdString();
    }
    return values;
}

std::map<std::string, std::string> ValuesByName(const std::string& answer) {
    return ValuesByLabel(answer, "name");
}

// Prometheus' answer to one of its API's paths, asked in the finder.
Lab::Run Query(Lab& lab, const std::string& path) {
    return lab.runInFinder("curl", {"-sf", QString("http://") + kPrometheus + path.c_str()}, 30s);
}

// Writes a file whole under another name and moves it into place, as editors, ACME clients and
// configuration tools do.
void Place(const QString& path, const QByteArray& text) {
    QFile file(path + ".new");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
    file.close();
    std::filesystem::rename((path + ".new").toStdString(), path.toStdString());
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Prometheus' configuration in `work`: scraping every second with these scrape configs, and
// evaluating these rule files (YAML of a list) every second.
void WritePrometheusConfig(const QTemporaryDir& work, const QByteArray& scrapeConfigs,
                           const QByteArray& ruleFiles = "[]") {
    Place(work.filePath("prometheus.yml"),
          "global:\n"
          "  scrape_interval: 1s\n"
          "  scrape_timeout: 1s\n"
          "  evaluation_interval: 1s\n"
          "rule_files: " +
              ruleFiles +
              "\n"
              "scrape_configs:\n" +
              scrapeConfigs);
}

// Debian's Prometheus in the finder, scraping every second with these scrape configs, and
// ready for queries.
void StartPrometheus(Lab& lab, const QTemporaryDir& work, const QByteArray& scrapeConfigs,
                     const QByteArray& ruleFiles = "[]") {
    const QString prometheus = QStandardPaths::findExecutable("prometheus");
    ASSERT_FALSE(prometheus.isEmpty()) << "no prometheus (Debian package prometheus)";
    ASSERT_NO_FATAL_FAILURE(WritePrometheusConfig(work, scrapeConfigs, ruleFiles));
    QProcess& server =
        lab.startInFinder(prometheus, {"--config.file=" + work.filePath("prometheus.yml"),
                                       "--storage.tsdb.path=" + work.filePath("data"),
                                       QString("--web.listen-address=") + kPrometheus,
                                       "--log.level=warn", "--web.enable-lifecycle"});
    QDeadlineTimer ready(120s);
    while (Query(lab, "/-/ready").exitCode != 0) {
        ASSERT_EQ(server.state(), QProcess::Running)
            << "prometheus ended: " << server.readAllStandardError().toStdString();
        ASSERT_FALSE(ready.hasExpired()) << "prometheus was not ready within 120 s";
        QThread::msleep(250);
    }
}

// Runs `script` in `work`, in the finder, once it has made there, for each N of `numbers`, a
// throwaway CA (caN.crt) and a certificate for 127.0.0.1 that it signs (tlsN.crt, tlsN.key).
void MakeTls(Lab& lab, const QTemporaryDir& work, const QString& numbers, const QString& script) {
    const Lab::Run made = lab.runInFinder("bash",
                                          {"-c", R"sh(set -e; cd "$1"
            key() { echo -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2; }
            for n in $2; do
                openssl req -x509 $(key) -keyout ca$n.key -out ca$n.crt \
                    -subj /CN=korvat-test-ca-$n 2>/dev/null
                openssl req $(key) -keyout tls$n.key -out tls$n.csr -subj /CN=127.0.0.1 2>/dev/null
                printf 'subjectAltName=IP:127.0.0.1\n' >san
                openssl x509 -req -in tls$n.csr -CA ca$n.crt -CAkey ca$n.key -CAcreateserial \
                    -out tls$n.crt -days 2 -extfile san 2>/dev/null
            done)sh" + script,
                                           "make", work.path(), numbers},
                                          30s);
    ASSERT_EQ(made.exitCode, 0) << made.errors;
}

// What Prometheus recorded of the job's scrapes over the last `seconds`: when each began, up, and
// how long it took, then the target's last error; a failure shows it, to tell a slow answer
// from a refused one.
std::string ScrapesOf(Lab& lab, const QString& job, qint64 seconds) {
    const auto values = [&](const QString& metric) {
        const QString query = QString("%1{job=\"%2\"}[%3s]").arg(metric, job).arg(seconds);
        const QJsonObject reply =
            QJsonDocument::fromJson(QByteArray::fromStdString(
                                        Query(lab, "/api/v1/query?query=" +
                                                       QUrl::toPercentEncoding(query).toStdString())
                                            .output))
                .object();
        std::map<qint64, std::string> byTime;
        for (const QJsonValue& series : reply["data"].toObject()["result"].toArray()) {
            for (const QJsonValue& sample : series.toObject()["values"].toArray()) {
                const QJsonArray pair = sample.toArray();
                byTime[qRound64(pair[0].toDouble() * 1000)] = pair[1].toString().toStdString();
            }
        }
        return byTime;
    };
    const auto took = values("scrape_duration_seconds");
    std::string record;
    for (const auto& [time, up] : values("up")) {
        const auto duration = took.find(time);
        record +=
            QDateTime::fromMSecsSinceEpoch(time, Qt::UTC).toString("HH:mm:ss.zzz").toStdString() +
            " up " + up + " in " + (duration == took.end() ? "?" : duration->second) + " s\n";
    }
    const QJsonObject targets =
        QJsonDocument::fromJson(QByteArray::fromStdString(Query(lab, "/api/v1/targets").output))
            .object();
    for (const QJsonValue& target : targets["data"].toObject()["activeTargets"].toArray()) {
        const QJsonObject object = target.toObject();
        if (object["labels"].toObject()["job"].toString() == job)
            record += "last error: " + object["lastError"].toString().toStdString() + "\n";
    }
    return record;
}

// Prometheus reads its configuration again, as its operator asks after an edit.
void ReloadPrometheus(Lab& lab, const QTemporaryDir& work, const QByteArray& scrapeConfigs) {
    ASSERT_NO_FATAL_FAILURE(WritePrometheusConfig(work, scrapeConfigs));
    const Lab::Run reloaded = lab.runInFinder(
        "curl", {"-sf", "-X", "POST", QString("http://") + kPrometheus + "/-/reload"}, 30s);
    ASSERT_EQ(reloaded.exitCode, 0) << reloaded.output << reloaded.errors;
}

// The real Prometheus server scrapes korvat-scan in the lab every second; a query for the
// timeout of a device that stops answering sees it count down poll by poll.
TEST(PrometheusInTheLab, ScrapesKorvatScanAndSeesAQuietDeviceCountDown) {
    KORVAT_SKIP_WITHOUT_LAB();
    testing::LabOptions options;
    options.extraDeviceAddresses = 2;
    Lab lab(options);
    const std::vector<std::string> sources = lab.deviceAddresses();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_NO_FATAL_FAILURE(StartPrometheus(lab, work,
                                            QByteArray("  - job_name: korvat\n"
                                                       "    static_configs:\n"
                                                       "      - targets: ['") +
                                                kMetrics + "']\n"));
    const auto query = [&](const std::string& path) { return Query(lab, path); };

    const auto start_device = [&](const std::string& source, const QStringList& arguments) {
        QProcess& device = lab.startInDevices(
            KORVAT_DEVICE,
            QStringList{"--source", QString::fromStdString(source), "--duration", "300"} +
                arguments);
        ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s))
            << device.readAllStandardError().toStdString();
    };
    start_device(sources[0], {"--device", "steady,,1.0,02:00:00:00:00:01"});
    // Answers korvat-scan's first two polls, then goes quiet.
    start_device(sources[1], {"--device", "quiet,,2.0,02:00:00:00:01:01", "--stop-after", "2"});
    start_device(sources[2], {"--raw-hex", kHostileHex});
    QProcess& scan = lab.startInFinder(KORVAT_SCAN, {"--metrics", kMetrics});

    // Each value Prometheus holds for the quiet device, in the order they were seen.
    std::vector<std::string> seen;
    std::map<std::string, std::string> last;
    QDeadlineTimer deadline(180s);
    while (!deadline.hasExpired() && !(seen.size() >= 3 && seen.back() == "-2")) {
        ASSERT_EQ(scan.state(), QProcess::Running)
            << "korvat-scan ended: " << scan.readAllStandardError().toStdString();
        const Lab::Run answer = query("/api/v1/query?query=korvat_device_timeout_polls");
        last = ValuesByName(answer.output);
        if (const auto quiet = last.find("quiet");
            quiet != last.end() && (seen.empty() || seen.back() != quiet->second)) {
            seen.push_back(quiet->second);
        }
        QThread::msleep(500);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "-1", "-2"}));
    EXPECT_EQ(last["steady"], "0");
    EXPECT_EQ(last["\\x1b[31mevil\\\\\\x0d"], "0")
        << "the hostile device, as its name reads, among " << ::testing::PrintToString(last);

    // Prometheus' own view of the target, and of what it read.
    const Lab::Run up = query("/api/v1/query?query=up");
    EXPECT_EQ(ValuesByName(up.output), (std::map<std::string, std::string>{{"", "1"}}))
        << up.output;
    const Lab::Run polls = query("/api/v1/query?query=korvat_polls_total");
    EXPECT_NE(polls.output.find("\"job\":\"korvat\""), std::string::npos) << polls.output;

    // promtool takes the page korvat-scan serves, the hostile device's series included.
    const Lab::Run checked = lab.runInFinder(
        "bash",
        {"-c", QString("set -o pipefail; curl -sf http://%1/metrics | promtool check metrics")
                   .arg(kMetrics)},
        30s);
    EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.errors;
    EXPECT_EQ(checked.output + checked.errors, "");

    // The agent writes nothing per refresh to a log.
    scan.terminate();
    ASSERT_TRUE(scan.waitForFinished(10'000));
    EXPECT_EQ(scan.exitCode(), 0);
    EXPECT_EQ(scan.readAllStandardOutput().toStdString(), "");
    EXPECT_EQ(scan.readAllStandardError().toStdString(), "");
}

// Over HTTPS behind a password, set up as an exporter's users set it up: a certificate of a
// throwaway CA, a bcrypt hash from htpasswd -nBC 10, and Prometheus with scheme: https,
// tls_config and basic_auth. curl gets the page with the right password only, and 401 with the
// realm otherwise; Prometheus sees a device count down, and its job with a wrong password has
// its target down.
TEST(PrometheusInTheLab, ScrapesOverTlsWithBasicAuthAndAWrongPasswordIsDown) {
    KORVAT_SKIP_WITHOUT_LAB();
    Lab lab;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_NO_FATAL_FAILURE(MakeTls(lab, work, "1", R"sh(
            printf 'tls_server_config:\n  cert_file: tls1.crt\n  key_file: tls1.key\n' >web.yml
            printf 'basic_auth_users:\n  prometheus: %s\n' \
                "$(htpasswd -nbBC 10 prometheus 'right horse' | cut -d: -f2-)" >>web.yml)sh"));

    // Answers four polls, about half a minute: the curl checks and Prometheus' start on a busy
    // machine must not eat the time in which Prometheus can see it answer.
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE,
        {"--device", "quiet,,2.0,02:00:00:00:01:01", "--stop-after", "4", "--duration", "120"});
    ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s));
    QProcess& scan = lab.startInFinder(
        KORVAT_SCAN, {"--metrics", kMetrics, "--web.config.file", work.filePath("web.yml")});

    const auto curl = [&](const QStringList& arguments) {
        return lab
            .runInFinder("curl",
                         QStringList{"-s", "--cacert", work.filePath("ca1.crt"), "-o", "/dev/null",
                                     "-D", "-", "-w", "%{http_code}\n"} +
                             arguments + QStringList{QString("https://") + kMetrics + "/metrics"},
                         30s)
            .output;
    };
    QDeadlineTimer up(20s);
    while (curl({"-u", "prometheus:right horse"}).find("200\n") == std::string::npos) {
        ASSERT_EQ(scan.state(), QProcess::Running) << scan.readAllStandardError().toStdString();
        ASSERT_FALSE(up.hasExpired()) << "no page over HTTPS within 20 s";
        QThread::msleep(100);
    }
    const auto status = [](const std::string& answer) {
        const std::size_t line = answer.rfind('\n', answer.size() - 2);
        const bool realm =
            answer.find("WWW-Authenticate: Basic realm=\"korvat-scan\"") != std::string::npos;
        return answer.substr(line + 1, answer.size() - line - 2) + (realm ? " asks" : "");
    };
    EXPECT_EQ(status(curl({"-u", "prometheus:right horse"})), "200");
    EXPECT_EQ(status(curl({"-u", "prometheus:wrong horse"})), "401 asks");
    EXPECT_EQ(status(curl({"-u", "nobody:right horse"})), "401 asks");
    EXPECT_EQ(status(curl({})), "401 asks");
    const Lab::Run plain =
        lab.runInFinder("curl", {"-s", "-m", "5", QString("http://") + kMetrics + "/metrics"}, 30s);
    EXPECT_NE(plain.exitCode, 0) << "answered plain HTTP: " << plain.output;

    const QByteArray job = QByteArray(
                               "    scheme: https\n"
                               "    tls_config:\n"
                               "      ca_file: ") +
                           work.filePath("ca1.crt").toUtf8() +
                           "\n"
                           "    static_configs:\n"
                           "      - targets: ['" +
                           kMetrics + "']\n";
    ASSERT_NO_FATAL_FAILURE(StartPrometheus(lab, work,
                                            "  - job_name: korvat\n"
                                            "    basic_auth:\n"
                                            "      username: prometheus\n"
                                            "      password: right horse\n" +
                                                job +
                                                "  - job_name: wrong\n"
                                                "    basic_auth:\n"
                                                "      username: prometheus\n"
                                                "      password: wrong horse\n" +
                                                job));
    std::vector<std::string> seen;
    QDeadlineTimer deadline(90s);
    while (!deadline.hasExpired() && !(seen.size() >= 2 && seen.back() == "-1")) {
        const auto values =
            ValuesByName(Query(lab, "/api/v1/query?query=korvat_device_timeout_polls").output);
        if (const auto quiet = values.find("quiet");
            quiet != values.end() && (seen.empty() || seen.back() != quiet->second)) {
            seen.push_back(quiet->second);
        }
        QThread::msleep(500);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "-1"}));
    EXPECT_EQ(ValuesByLabel(Query(lab, "/api/v1/query?query=up").output, "job"),
              (std::map<std::string, std::string>{{"korvat", "1"}, {"wrong", "0"}}));
}

// Certificates and passwords change under a running Prometheus as a site changes them, with no
// restart of korvat-scan. Prometheus first trusts the new CA beside the old, korvat-scan takes
// the new certificate and key (files replaced, then SIGHUP), and Prometheus then trusts only the
// new CA: not one scrape fails. A new password in the web configuration is taken when the file
// changes: the old one gets 401 (the target is down until Prometheus has the new one, then up
// again), the new one 200. A broken file, a key that is not the certificate's, changes nothing:
// every scrape goes on, and korvat-scan says why once.
TEST(PrometheusInTheLab, KeepsScrapingWhileTheCertificateAndThePasswordChange) {
    KORVAT_SKIP_WITHOUT_LAB();
    Lab lab;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_NO_FATAL_FAILURE(MakeTls(lab, work, "1 2", R"sh(
            cat ca1.crt ca2.crt >both.crt
            for password in old new; do
                htpasswd -nbBC 10 prometheus "$password horse" | cut -d: -f2- | tr -d '\n' \
                    >$password.hash
            done)sh"));
    const auto file = [&work](const char* name) { return work.filePath(name); };
    const auto webConfig = [&](const char* hash) {
        return "tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n"
               "basic_auth_users:\n  prometheus: " +
               Contents(file(hash)) + "\n";
    };
    ASSERT_NO_FATAL_FAILURE(Place(file("tls.crt"), Contents(file("tls1.crt"))));
    ASSERT_NO_FATAL_FAILURE(Place(file("tls.key"), Contents(file("tls1.key"))));
    ASSERT_NO_FATAL_FAILURE(Place(file("web.yml"), webConfig("old.hash")));
    QProcess& scan = lab.startInFinder(
        KORVAT_SCAN, {"--metrics", kMetrics, "--web.config.file", file("web.yml")});

    const auto job = [&](const char* ca, const char* password) {
        return QByteArray(
                   "  - job_name: korvat\n"
                   "    scheme: https\n"
                   "    tls_config:\n"
                   "      ca_file: ") +
               file(ca).toUtf8() +
               "\n"
               "    basic_auth:\n"
               "      username: prometheus\n"
               "      password: " +
               password +
               "\n"
               "    static_configs:\n"
               "      - targets: ['" +
               kMetrics + "']\n";
    };
    ASSERT_NO_FATAL_FAILURE(StartPrometheus(lab, work, job("ca1.crt", "old horse")));
    // The value of `query` for the target; up of it: the latest, and the least and the number of
    // scrapes over `seconds`.
    const auto valueOf = [&](const std::string& query) {
        const QByteArray asked = QUrl::toPercentEncoding(QString::fromStdString(query));
        const auto values =
            ValuesByLabel(Query(lab, "/api/v1/query?query=" + asked.toStdString()).output, "job");
        const auto found = values.find("korvat");
        return found == values.end() ? std::string("none") : found->second;
    };
    const auto overTime = [&](const char* function, const char* metric, qint64 seconds) {
        return valueOf(std::string(function) + "(" + metric + "[" + std::to_string(seconds) +
                       "s])");
    };
    const auto up = [&](const char* function = nullptr, qint64 seconds = 0) {
        return function == nullptr ? valueOf("up") : overTime(function, "up", seconds);
    };
    const auto waitForUp = [&](const char* value, std::chrono::seconds limit) {
        QDeadlineTimer deadline(limit);
        while (up() != value && !deadline.hasExpired())
            QThread::msleep(250);
        return up();
    };
    ASSERT_EQ(waitForUp("1", 60s), "1") << scan.readAllStandardError().toStdString();

    QElapsedTimer rotation;
    rotation.start();
    // When each step was taken, beside the scrapes, should one fail.
    std::string steps;
    const auto step = [&steps](const char* what) {
        steps += QDateTime::currentDateTimeUtc().toString("HH:mm:ss.zzz").toStdString() + " " +
                 what + "\n";
    };
    step("Prometheus trusts both CAs");
    ASSERT_NO_FATAL_FAILURE(ReloadPrometheus(lab, work, job("both.crt", "old horse")));
    QThread::sleep(3);
    ASSERT_NO_FATAL_FAILURE(Place(file("tls.crt"), Contents(file("tls2.crt"))));
    ASSERT_NO_FATAL_FAILURE(Place(file("tls.key"), Contents(file("tls2.key"))));
    ::kill(static_cast<pid_t>(scan.processId()), SIGHUP);
    step("SIGHUP with the new certificate in place");
    const auto served = [&](const char* ca, const char* password) {
        return lab
            .runInFinder(
                "curl",
                {"-s", "--interface", "127.0.0.2", "--cacert", file(ca), "-o", "/dev/null", "-w",
                 "%{http_code}", "-u", password, QString("https://") + kMetrics + "/metrics"},
                30s)
            .output;
    };
    QDeadlineTimer swapped(20s);
    while (served("ca2.crt", "prometheus:old horse") != "200" && !swapped.hasExpired())
        QThread::msleep(100);
    step("the new certificate served");
    EXPECT_EQ(served("ca1.crt", "prometheus:old horse"), "000") << "the old certificate served";
    QThread::sleep(3);
    ASSERT_NO_FATAL_FAILURE(ReloadPrometheus(lab, work, job("ca2.crt", "old horse")));
    step("Prometheus trusts the new CA only");
    // Prometheus' new client connects again, and finds only the new certificate to trust.
    QThread::sleep(6);
    const qint64 seconds = rotation.elapsed() / 1000 + 1;
    const std::string scrapes = up("count_over_time", seconds);
    // The scrape timeout is a second: the longest scrape says how near to it they came.
    std::printf(
        "while the certificate changed: %s scrapes in %lld s, the least up %s, the longest %s s\n",
        scrapes.c_str(), static_cast<long long>(seconds), up("min_over_time", seconds).c_str(),
        overTime("max_over_time", "scrape_duration_seconds", seconds).c_str());
    EXPECT_EQ(up("min_over_time", seconds), "1")
        << "a scrape failed while the certificate changed:\n"
        << steps << ScrapesOf(lab, "korvat", rotation.elapsed() / 1000 + 1);
    EXPECT_GE(std::atoi(scrapes.c_str()), seconds / 2) << "Prometheus stopped scraping";

    ASSERT_NO_FATAL_FAILURE(Place(file("web.yml"), webConfig("new.hash")));
    EXPECT_EQ(waitForUp("0", 30s), "0") << "the old password still served";
    EXPECT_EQ(served("ca2.crt", "prometheus:old horse"), "401");
    EXPECT_EQ(served("ca2.crt", "prometheus:new horse"), "200");
    QElapsedTimer told;
    told.start();
    ASSERT_NO_FATAL_FAILURE(ReloadPrometheus(lab, work, job("ca2.crt", "new horse")));
    // Its address may have spent its share of wrong checks meanwhile: then it waits for one to
    // come back.
    EXPECT_EQ(waitForUp("1", 60s), "1") << "Prometheus with the new password is not let in";
    std::printf("Prometheus up again %.1f s after it had the new password\n",
                static_cast<double>(told.elapsed()) / 1000);

    QElapsedTimer broken;
    broken.start();
    ASSERT_NO_FATAL_FAILURE(Place(file("tls.key"), Contents(file("tls1.key"))));
    EXPECT_TRUE(Lab::WaitForOutput(scan, "the one in force is kept", 20s, QProcess::StandardError));
    QThread::sleep(5);
    const qint64 since = broken.elapsed() / 1000 + 1;
    EXPECT_EQ(up("min_over_time", since), "1") << "a scrape failed after a broken file";
    EXPECT_EQ(served("ca2.crt", "prometheus:new horse"), "200");

    scan.terminate();
    ASSERT_TRUE(scan.waitForFinished(10'000));
    EXPECT_EQ(scan.exitCode(), 0);
    const QString said = QString::fromUtf8(scan.readAllStandardError());
    EXPECT_EQ(said.count(" reloaded\n"), 2) << said.toStdString();
    EXPECT_EQ(said.count("tls_server_config.cert_file and key_file: "), 1) << said.toStdString();
    EXPECT_EQ(said.count("\n"), 3) << said.toStdString();
}

// korvat-scan's poll cycle stops (SIGSTOP of its main process; its metrics server, a process of
// its own, goes on answering) and goes on again. Prometheus, with korvat.rules.yml as
// installed, sees the target down once the page is too old to serve (503, saying why), no
// device series, and KorvatAgentDown fires within two minutes of the stop; once the cycle goes
// on, the target is up with fresh rows and the alert is over.
TEST(PrometheusInTheLab, AnAgentWhosePollCycleStallsIsDownAndAlertsUntilItGoesOn) {
    KORVAT_SKIP_WITHOUT_LAB();
    const std::filesystem::path rules =
        std::filesystem::path(__FILE__).parent_path() / "../../prometheus/rules/korvat.rules.yml";
    ASSERT_TRUE(std::filesystem::exists(rules)) << rules;
    Lab lab;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE, {"--device", "steady,,1.0,02:00:00:00:00:01", "--duration", "600"});
    ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s));
    QProcess& scan = lab.startInFinder(KORVAT_SCAN, {"--metrics", kMetrics});
    ASSERT_NO_FATAL_FAILURE(
        StartPrometheus(lab, work,
                        QByteArray("  - job_name: korvat\n"
                                   "    static_configs:\n"
                                   "      - targets: ['") +
                            kMetrics + "']\n",
                        "['" + QByteArray::fromStdString(rules.string()) + "']"));

    // The value of `expression` for the job (several series: any one of them), "none" without.
    const auto value = [&](const std::string& expression) {
        const QByteArray asked = QUrl::toPercentEncoding(QString::fromStdString(expression));
        const auto values =
            ValuesByLabel(Query(lab, "/api/v1/query?query=" + asked.toStdString()).output, "job");
        const auto found = values.find("korvat");
        return found == values.end() ? std::string("none") : found->second;
    };
    const auto waitFor = [&](const std::string& expression, const std::string& wanted,
                             std::chrono::seconds limit) {
        QDeadlineTimer deadline(limit);
        while (value(expression) != wanted && !deadline.hasExpired())
            QThread::msleep(250);
        return value(expression);
    };
    const std::string answering = R"(korvat_device_timeout_polls{name="steady"})";
    const std::string firing = R"(ALERTS{alertname="KorvatAgentDown",alertstate="firing"})";
    ASSERT_EQ(waitFor(answering, "0", 60s), "0") << scan.readAllStandardError().toStdString();
    ASSERT_EQ(value("up"), "1");
    const double refreshed = std::atof(value("korvat_last_refresh_timestamp_seconds").c_str());
    const int polls = std::atoi(value("korvat_polls_total").c_str());

    const auto pid = static_cast<pid_t>(scan.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    struct GoOn {
        pid_t pid;
        ~GoOn() { ::kill(pid, SIGCONT); }
    } goOn{pid};
    QElapsedTimer stalled;
    stalled.start();
    EXPECT_EQ(waitFor("up", "0", 120s), "0") << "Prometheus still scrapes the stalled agent";
    const double down = static_cast<double>(stalled.elapsed()) / 1000;
    // Its server says why, to whoever asks.
    const Lab::Run asked = lab.runInFinder(
        "curl", {"-s", "-w", "\n%{http_code}", QString("http://") + kMetrics + "/metrics"}, 30s);
    EXPECT_TRUE(asked.output.ends_with("\n503")) << asked.output;
    EXPECT_NE(asked.output.find("the poll cycle has stalled"), std::string::npos) << asked.output;
    EXPECT_EQ(asked.output.find("korvat_device_timeout_polls"), std::string::npos) << asked.output;
    EXPECT_EQ(value(answering), "none") << "a device of the stalled agent is shown answering";
    EXPECT_EQ(waitFor(firing, "1", 120s - std::chrono::seconds(stalled.elapsed() / 1000)), "1")
        << "KorvatAgentDown did not fire within two minutes of the stall";
    const double fired = static_cast<double>(stalled.elapsed()) / 1000;

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    QElapsedTimer resumed;
    resumed.start();
    EXPECT_EQ(waitFor("up", "1", 60s), "1") << "not scraped again after the cycle went on";
    EXPECT_EQ(waitFor(answering, "0", 30s), "0");
    EXPECT_GT(std::atof(value("korvat_last_refresh_timestamp_seconds").c_str()), refreshed);
    EXPECT_GT(std::atoi(value("korvat_polls_total").c_str()), polls);
    EXPECT_EQ(waitFor(firing, "none", 30s), "none") << "KorvatAgentDown still fires";
    std::printf(
        "stalled: down after %.1f s, KorvatAgentDown firing after %.1f s; going on: up "
        "with fresh rows and the alert over after %.1f s\n",
        down, fired, static_cast<double>(resumed.elapsed()) / 1000);

    scan.terminate();
    ASSERT_TRUE(scan.waitForFinished(10'000));
    EXPECT_EQ(scan.exitCode(), 0) << scan.readAllStandardError().toStdString();
}

// The metrics server's process killed twice while Prometheus scrapes every second, as the
// OOM killer would kill it: each time another serves within seconds, Prometheus counts the
// restarts and sees the same devices before and after, and every poll keeps its schedule.
TEST(PrometheusInTheLab, SeesTheSameDevicesWhenTheServersProcessIsKilled) {
    KORVAT_SKIP_WITHOUT_LAB();
    Lab lab;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const testing::PollRecord record;
    QProcess& device = lab.startInDevices(
        KORVAT_DEVICE, {"--devices", "3", "--record-polls", record.path(), "--duration", "600"});
    ASSERT_TRUE(Lab::WaitForOutput(device, "listening", 10s));
    QProcess& scan = lab.startInFinder(KORVAT_SCAN, {"--metrics", kMetrics});
    ASSERT_NO_FATAL_FAILURE(StartPrometheus(lab, work,
                                            QByteArray("  - job_name: korvat\n"
                                                       "    static_configs:\n"
                                                       "      - targets: ['") +
                                                kMetrics + "']\n"));
    const auto devices = [&] {
        return ValuesByName(Query(lab, "/api/v1/query?query=korvat_device_timeout_polls").output);
    };
    const auto restarts = [&] {
        return ValuesByLabel(
            Query(lab, "/api/v1/query?query=korvat_metrics_server_restarts_total").output,
            "job")["korvat"];
    };
    QDeadlineTimer ready(60s);
    while (devices().size() < 3 && !ready.hasExpired())
        QThread::msleep(250);
    const std::map<std::string, std::string> before = devices();
    ASSERT_EQ(before.size(), 3u) << scan.readAllStandardError().toStdString();
    const std::size_t pollsBefore = record.polls().size();

    for (int killed = 1; killed <= 2; ++killed) {
        const pid_t server = testing::FirstChildOf(static_cast<pid_t>(scan.processId()));
        ASSERT_GT(server, 0);
        ASSERT_EQ(::kill(server, SIGKILL), 0);
        QElapsedTimer back;
        back.start();
        while (restarts() != std::to_string(killed) && back.elapsed() < 15'000)
            QThread::msleep(100);
        EXPECT_EQ(restarts(), std::to_string(killed)) << "Prometheus saw no new server";
        EXPECT_LT(back.elapsed(), 5000)
            << "Prometheus saw the new server only after " << back.elapsed() << " ms";
        EXPECT_EQ(devices(), before);
        // Each a while after the last, as one the OOM killer picks now and then.
        QThread::msleep(12'000);
    }
    EXPECT_EQ(devices(), before);
    ASSERT_TRUE(record.waitForPolls(pollsBefore + 4, 20s));
    const std::vector<testing::PollRecord::Poll> polls = record.polls();
    for (std::size_t i = pollsBefore + 1; i < polls.size(); ++i) {
        const long long gap = polls[i].monotonicMs - polls[i - 1].monotonicMs;
        EXPECT_NEAR(gap, 7777, 100) << "poll " << i << " off its schedule";
    }
    scan.terminate();
    ASSERT_TRUE(scan.waitForFinished(10'000));
    EXPECT_EQ(scan.exitCode(), 0);
}

}  // namespace
}  // namespace korvat
