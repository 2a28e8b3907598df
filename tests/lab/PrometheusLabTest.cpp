#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <string>
#include <vector>

#include "support/Lab.h"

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

// Prometheus' answer to an instant query: the value of each series, by device name.
std::map<std::string, std::string> ValuesByName(const std::string& answer) {
    std::map<std::string, std::string> values;
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    if (reply["status"].toString() != "success") return values;
    for (const QJsonValue& series : reply["data"].toObject()["result"].toArray()) {
        const QJsonObject object = series.toObject();
        values[object["metric"].toObject()["name"].toString().toStdString()] =
            object["value"].toArray()[1].toString().toStdString();
    }
    return values;
}

// The real Prometheus server scrapes korvat-scan in the lab every second; a query for the
// timeout of a device that stops answering sees it count down poll by poll.
TEST(PrometheusInTheLab, ScrapesKorvatScanAndSeesAQuietDeviceCountDown) {
    KORVAT_SKIP_WITHOUT_LAB();
    const QString prometheus = QStandardPaths::findExecutable("prometheus");
    ASSERT_FALSE(prometheus.isEmpty()) << "no prometheus (Debian package prometheus)";
    testing::LabOptions options;
    options.extraDeviceAddresses = 2;
    Lab lab(options);
    const std::vector<std::string> sources = lab.deviceAddresses();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QFile config(work.filePath("prometheus.yml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QByteArray("global:\n"
                            "  scrape_interval: 1s\n"
                            "  scrape_timeout: 1s\n"
                            "scrape_configs:\n"
                            "  - job_name: korvat\n"
                            "    static_configs:\n"
                            "      - targets: ['") +
                 kMetrics + "']\n");
    config.close();
    QProcess& server = lab.startInFinder(
        prometheus,
        {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + work.filePath("data"),
         QString("--web.listen-address=") + kPrometheus, "--log.level=warn"});
    const auto query = [&](const std::string& path) {
        return lab.runInFinder("curl", {"-sf", QString("http://") + kPrometheus + path.c_str()},
                               30s);
    };
    QDeadlineTimer ready(120s);
    while (query("/-/ready").exitCode != 0) {
        ASSERT_EQ(server.state(), QProcess::Running)
            << "prometheus ended: " << server.readAllStandardError().toStdString();
        ASSERT_FALSE(ready.hasExpired()) << "prometheus was not ready within 120 s";
        QThread::msleep(250);
    }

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

}  // namespace
}  // namespace korvat
