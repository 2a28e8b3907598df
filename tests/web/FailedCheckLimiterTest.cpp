#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "web/FailedCheckLimiter.h"

namespace korvat::web {
namespace {

using namespace std::string_literals;
using std::chrono::seconds;
using Clock = FailedCheckLimiter::Clock;

const Clock::time_point kT0 = Clock::time_point() + std::chrono::hours(1);

// One step of a client: at `at` seconds, a check from `address` is taken (and, when `right`,
// given back as a right password does), expected to be let through or told to wait so long.
struct Step {
    int at;
    std::string address;
    bool right;
    std::optional<int> waitSeconds;  // none: let through
};

struct LimitCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const LimitCase& limit, std::ostream* out) {
    *out << limit.name;
}

class FailedChecks : public ::testing::TestWithParam<LimitCase> {};

// 5 a minute: a share of 5 at once, one back every 12 s.
TEST_P(FailedChecks, LetThroughAShareAMinuteThenTellWhenToComeBack) {
    FailedCheckLimiter limiter(5, 100);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        const auto now = kT0 + seconds(step.at);
        const auto wait = limiter.take(step.address, now);
        if (step.waitSeconds) {
            ASSERT_TRUE(wait.has_value()) << "step " << i << " was let through";
            EXPECT_EQ(wait->count(), *step.waitSeconds) << "step " << i;
        } else {
            EXPECT_FALSE(wait.has_value()) << "step " << i << " was refused";
        }
        if (step.right && !wait) limiter.giveBack(step.address, now);
    }
}

const std::string kA = "\x0a\x00\x00\x01"s;
const std::string kB = "\x0a\x00\x00\x02"s;

INSTANTIATE_TEST_SUITE_P(Clients, FailedChecks,
                         ::testing::Values(LimitCase{"FiveAtOnceThenTheSixthWaitsTwelveSeconds",
                                                     {{0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, 12},
                                                      {5, kA, false, 7}}},
                                           LimitCase{"OneComesBackEveryTwelveSeconds",
                                                     {{0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {12, kA, false, {}},
                                                      {12, kA, false, 12},
                                                      {24, kA, false, {}}}},
                                           LimitCase{"AddressesHaveTheirOwnShares",
                                                     {{0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, 12},
                                                      {0, kB, false, {}}}},
                                           // A client with the right password is never held back,
                                           // however often it comes.
                                           LimitCase{"RightPasswordsCostNothing",
                                                     {{0, kA, true, {}},
                                                      {0, kA, true, {}},
                                                      {0, kA, true, {}},
                                                      {0, kA, true, {}},
                                                      {0, kA, true, {}},
                                                      {0, kA, true, {}},
                                                      {0, kA, true, {}},
                                                      {0, kA, false, {}}}},
                                           LimitCase{"AQuietMinuteGivesTheWholeShareBack",
                                                     {{0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {0, kA, false, {}},
                                                      {60, kA, false, {}},
                                                      {60, kA, false, {}},
                                                      {60, kA, false, {}},
                                                      {60, kA, false, {}},
                                                      {60, kA, false, {}},
                                                      {60, kA, false, 12}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailedCheckLimiter, RemembersAtMostItsAddressesAndForgetsThoseRested) {
    FailedCheckLimiter limiter(5, 3);
    for (char last = 1; last <= 10; ++last)
        EXPECT_FALSE(limiter.take(std::string("\x0a\x00\x00", 3) + last, kT0));
    EXPECT_EQ(limiter.size(), 3u);
    limiter.forgetRested(kT0 + seconds(11));
    EXPECT_EQ(limiter.size(), 3u) << "a share 12 s from coming back is not rested yet";
    limiter.forgetRested(kT0 + seconds(12));
    EXPECT_EQ(limiter.size(), 0u);
}

TEST(FailedCheckLimiter, AFullTableForgetsTheAddressWhoseShareComesBackSoonest) {
    FailedCheckLimiter limiter(5, 2);
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(limiter.take(kA, kT0));  // kA's share is spent: back in 60 s
    ASSERT_FALSE(limiter.take(kB, kT0));      // kB's: back in 12 s
    ASSERT_FALSE(limiter.take("\x0a\x00\x00\x03"s, kT0 + seconds(1)));
    EXPECT_EQ(limiter.size(), 2u);
    EXPECT_TRUE(limiter.take(kA, kT0 + seconds(1)).has_value()) << "kA's spent share was forgotten";
}

}  // namespace
}  // namespace korvat::web
