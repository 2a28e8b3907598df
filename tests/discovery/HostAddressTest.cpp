#include <gtest/gtest.h>

#include "support/NamedCase.h"

#include <string>

#include "discovery/HostAddress.h"

namespace korvat {
namespace {

using testing::PrintTo;

struct BroadcastCase {
    const char* name;
    std::string host;
    const char* broadcast;  // nullptr: no broadcast address
};

class BroadcastDerivation : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(BroadcastDerivation, KeepsThreeDotTerminatedPiecesThenAppends255) {
    const std::optional<std::string> derived = DeriveBroadcastAddress(GetParam().host);
    if (!GetParam().broadcast) {
        EXPECT_FALSE(derived.has_value()) << *derived;
    } else {
        ASSERT_TRUE(derived.has_value());
        EXPECT_EQ(*derived, GetParam().broadcast);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BroadcastDerivation,
    ::testing::Values(BroadcastCase{"ClassC", "192.168.1.37", "192.168.1.255"},
                      BroadcastCase{"TenNet", "10.0.0.1", "10.0.0.255"},
                      BroadcastCase{"WideSubnetStillThreeParts", "172.16.200.9", "172.16.200.255"},
                      BroadcastCase{"ThreeParts", "a.b.c", "a.b.255"},
                      BroadcastCase{"TwoParts", "a.b", "a.255"},
                      BroadcastCase{"FiveParts", "a.b.c.d.e", "a.b.c.255"},
                      BroadcastCase{"LeadingDotKept", ".b.c.d", ".b.c.255"},
                      BroadcastCase{"TrailingDot", "a.", "a.255"},
                      BroadcastCase{"NoIp", "No IP", nullptr}, BroadcastCase{"Empty", "", nullptr}),
    testing::kCaseName);

TEST(BroadcastDerivation, RestsAreCutTo255Characters) {
    // After the first dot only 255 characters count, so a second dot beyond them is not seen.
    const std::string far = "1." + std::string(300, 'x') + ".2.3";
    EXPECT_EQ(DeriveBroadcastAddress(far), "1.255");
    const std::string near = "1." + std::string(200, 'x') + ".2.3";
    EXPECT_EQ(DeriveBroadcastAddress(near), "1." + std::string(200, 'x') + ".2.255");
}

}  // namespace
}  // namespace korvat
