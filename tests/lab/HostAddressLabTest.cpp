#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <string>

#include "support/Lab.h"
#include "support/NamedCase.h"

namespace korvat {
namespace {

using testing::PrintTo;

using namespace std::chrono_literals;
using testing::Lab;

struct HostNameCase {
    const char* name;
    const char* hostsMapsNameTo;  // empty: the finder's lab address
    const char* expected;         // empty: the finder's lab address
};

class LocalAddressInTheLab : public ::testing::TestWithParam<HostNameCase> {};

// The finder has loopback and one lab address, as a Debian host has loopback and its LAN card.
TEST_P(LocalAddressInTheLab, IsTheAddressThatReachesTheDevices) {
    KORVAT_SKIP_WITHOUT_LAB();
    Lab lab({.hostNameAddress = GetParam().hostsMapsNameTo});
    const std::string mapped =
        *GetParam().hostsMapsNameTo ? GetParam().hostsMapsNameTo : lab.finderAddress();
    const std::string expected = *GetParam().expected ? GetParam().expected : lab.finderAddress();

    // Without this the loopback case would pass for the wrong reason if the lab's hosts file
    // were not in place.
    const Lab::Run lookup = lab.runInFinder("sh", {"-c", "getent ahostsv4 \"$(uname -n)\""}, 10s);
    ASSERT_TRUE(lookup.finished);
    EXPECT_EQ(lookup.output.substr(0, lookup.output.find(' ')), mapped);

    const Lab::Run run = lab.runInFinder(KORVAT_PRINT_LOCAL_IP, {}, 10s);
    ASSERT_TRUE(run.finished) << run.errors;
    EXPECT_EQ(run.output, expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalAddressInTheLab,
    ::testing::Values(HostNameCase{"NameOnLoopback", "127.0.1.1", ""},
                      HostNameCase{"NameOnTheLabAddress", "", ""},
                      // The lookup's answer wins over the interfaces when it is not loopback.
                      HostNameCase{"NameOnAnotherAddress", "192.0.2.7", "192.0.2.7"}),
    testing::kCaseName);

}  // namespace
}  // namespace korvat
