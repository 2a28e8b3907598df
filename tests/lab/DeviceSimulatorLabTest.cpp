#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/Lab.h"
#include "support/PollRecord.h"

namespace korvat {
namespace {

using namespace std::chrono_literals;
using testing::Lab;

std::string SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines)
        sorted += line + "\n";
    return sorted;
}

TEST(DeviceSimulatorInTheLab, AnswersABroadcastPollOncePerDeviceEachFromItsOwnAddress) {
    KORVAT_SKIP_WITHOUT_LAB();
    testing::LabOptions options;
    options.extraDeviceAddresses = 2;
    Lab lab(options);
    const testing::PollRecord record;

    QProcess& simulator =
        lab.startInDevices(KORVAT_DEVICE, {"--devices", "3", "--source", "auto", "--record-polls",
                                           record.path(), "--polls", "1", "--duration", "20"});
    ASSERT_TRUE(Lab::WaitForOutput(simulator, "listening", 10s))
        << simulator.readAllStandardError().toStdString();

    const Lab::Run poll = lab.runInFinder(KORVAT_LAB_POLL,
                                          {"--to", QString::fromStdString(lab.broadcastAddress()),
                                           "--answers", "3", "--timeout", "5000"},
                                          15s);
    ASSERT_TRUE(poll.finished);
    const std::vector<std::string> from = lab.deviceAddresses();
    EXPECT_EQ(SortedLines(poll.output),
              SortedLines(from[0] + " MS1,dev-001," + from[0] + ",1.0.1,02:00:00:00:00:01\n" +
                          from[1] + " MS1,dev-002," + from[1] + ",1.0.2,02:00:00:00:00:02\n" +
                          from[2] + " MS1,dev-003," + from[2] + ",1.0.3,02:00:00:00:00:03\n"));

    ASSERT_TRUE(simulator.waitForFinished(10000));
    EXPECT_EQ(simulator.exitCode(), 0) << simulator.readAllStandardError().toStdString();
    EXPECT_EQ(record.routes(), "from=" + lab.finderAddress() + ":15192 to=" +
                                   lab.broadcastAddress() + " length=4 hex=50494e47\n");
}

}  // namespace
}  // namespace korvat
