/*
 * Checks which answers the simulator plans for one poll, from which socket, after what delay and
 * with which bytes. A case is a row of plain text: its arguments are split into words and parsed
 * into options, its sources are split the same way, and the resulting plan is rendered as text for
 * a single string comparison. The order of answers counts, since the rendering keeps the plan's
 * order. Delays are compared as numbers.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "simulator/AnswerPlan.h"
#include "simulator/SimulatorOptions.h"
#include "support/NamedCase.h"

namespace korvat::device {
namespace {

using korvat::testing::PrintTo;

// Splits on runs of whitespace and knows no quoting, so an argument in a case can be neither empty
// nor contain a blank. Empty text gives an empty list, which is how a case says that there are no
// source addresses.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// One line per answer: where it leaves from, after how long, and its bytes (others as \xNN).
std::string Describe(const std::vector<PlannedAnswer>& answers) {
    std::string text;
    for (const PlannedAnswer& answer : answers) {
        // The listening socket has to be told apart first, as its value is a marker and not an
        // index into the sources.
        text += answer.source == kListeningSocket ? "listening"
                                                  : "source" + std::to_string(answer.source);
        text += " " + std::to_string(answer.delay.count()) + "ms ";
        // The unsigned type matters where char is signed: 0xff would otherwise widen to a negative
        // int and print as a run of f digits, cut off by the buffer.
        for (unsigned char byte : answer.payload) {
            // A newline inside a payload falls outside this range and is escaped, so each answer
            // stays on one line.
            if (byte >= 0x20 && byte < 0x7f) {
                text += static_cast<char>(byte);
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                text += escaped;
            }
        }
        text += "\n";
    }
    return text;
}

struct PlanCase {
    const char* name;
    const char* arguments;
    const char* sources;  // the resolved source addresses, blank-separated
    // Counted from 1: with "--stop-after 1" everyone answers poll 1, and the stopped device is
    // silent from poll 2.
    int poll;
    const char* answers;
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, AnswersAPoll) {
    const SimulatorOptions options = ParseOptions(Words(GetParam().arguments));
    EXPECT_EQ(
        Describe(PlanAnswers(options, Words(GetParam().sources), GetParam().poll, "10.0.0.9")),
        GetParam().answers);
}

// Sources are dealt out in turn: with three devices on two addresses, dev-003 is back on source0
// and reports 10.0.0.2. A limit such as "--delayed 1" takes the first devices, so dev-001 waits
// 1500 ms while dev-002 and the raw answer leave at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    ::testing::Values(PlanCase{"GeneratedDevicesReportTheirSource", "--devices 3",
                               "10.0.0.2 10.0.0.3", 1,
                               "source0 0ms MS1,dev-001,10.0.0.2,1.0.1,02:00:00:00:00:01\n"
                               "source1 0ms MS1,dev-002,10.0.0.3,1.0.2,02:00:00:00:00:02\n"
                               "source0 0ms MS1,dev-003,10.0.0.2,1.0.3,02:00:00:00:00:03\n"},
                      PlanCase{"WithoutSourcesTheAddressThePollReached", "--devices 1 --tag X", "",
                               1, "listening 0ms X,dev-001,10.0.0.9,1.0.1,02:00:00:00:00:01\n"},
                      PlanCase{"ExplicitDeviceKeepsItsOwnAddress",
                               "--device cam,192.168.1.5,2.1,aa:bb:cc:dd:ee:ff", "", 1,
                               "listening 0ms MS1,cam,192.168.1.5,2.1,aa:bb:cc:dd:ee:ff\n"},
                      PlanCase{"StoppedDevicesAreSilent", "--devices 2 --stop-after 1 --stopping 1",
                               "", 2,
                               "listening 0ms MS1,dev-002,10.0.0.9,1.0.2,02:00:00:00:00:02\n"},
                      PlanCase{"BeforeTheStopEveryoneAnswers", "--devices 2 --stop-after 1", "", 1,
                               "listening 0ms MS1,dev-001,10.0.0.9,1.0.1,02:00:00:00:00:01\n"
                               "listening 0ms MS1,dev-002,10.0.0.9,1.0.2,02:00:00:00:00:02\n"},
                      PlanCase{"ChangedVersion", "--devices 2 --change-after 1 --changing 1", "", 2,
                               "listening 0ms MS1,dev-001,10.0.0.9,1.0.1.1,02:00:00:00:00:01\n"
                               "listening 0ms MS1,dev-002,10.0.0.9,1.0.2,02:00:00:00:00:02\n"},
                      PlanCase{"NamedNewVersion", "--devices 1 --change-after 2 --new-version 9",
                               "", 3, "listening 0ms MS1,dev-001,10.0.0.9,9,02:00:00:00:00:01\n"},
                      PlanCase{"OnlyTheDelayedWait",
                               "--devices 2 --delay 1500 --delayed 1 --raw-hex 50494e4700", "", 1,
                               "listening 1500ms MS1,dev-001,10.0.0.9,1.0.1,02:00:00:00:00:01\n"
                               "listening 0ms MS1,dev-002,10.0.0.9,1.0.2,02:00:00:00:00:02\n"
                               "listening 0ms PING\\x00\n"},
                      PlanCase{"EverythingWaitsByDefault", "--raw x --delay 20", "10.0.0.2", 1,
                               "source0 20ms x\n"},
                      PlanCase{"BurstRecordsAreDistinct", "--burst 2", "10.0.0.2 10.0.0.3", 1,
                               "source0 0ms MS1,burst-00001,10.0.0.2,1.0,02:01:00:00:00:01\n"
                               "source1 0ms MS1,burst-00002,10.0.0.3,1.0,02:01:00:00:00:02\n"}),
    korvat::testing::kCaseName);

}  // namespace
}  // namespace korvat::device
