#include <gtest/gtest.h>

#include "support/NamedCase.h"

#include <net/if.h>

#include <string>
#include <vector>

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

constexpr unsigned kUp = IFF_UP;
constexpr unsigned kLink = IFF_UP | IFF_RUNNING;
constexpr unsigned kLoopback = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

std::uint32_t Address(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

struct InterfaceCase {
    const char* name;
    std::vector<InterfaceAddress> interfaces;  // in the system's order
    const char* chosen;                        // nullptr: none
};

class InterfaceChoice : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(InterfaceChoice, PrefersAnInterfaceThatIsUpAndHasALink) {
    const std::optional<std::uint32_t> chosen = ChooseInterfaceAddress(GetParam().interfaces);
    if (!GetParam().chosen) {
        EXPECT_FALSE(chosen.has_value()) << DottedAddress(*chosen);
    } else {
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(DottedAddress(*chosen), GetParam().chosen);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceChoice,
    ::testing::Values(
        InterfaceCase{"Nothing", {}, nullptr},
        InterfaceCase{"LoopbackOnly", {{"lo", kLoopback, Address(127, 0, 0, 1)}}, nullptr},
        InterfaceCase{
            "OneWorking",
            {{"lo", kLoopback, Address(127, 0, 0, 1)}, {"wlan0", kLink, Address(192, 168, 1, 37)}},
            "192.168.1.37"},
        // The wired port keeps its static address with no cable in; Wi-Fi carries the network.
        InterfaceCase{"CableOutLosesToWorkingWifi",
                      {{"lo", kLoopback, Address(127, 0, 0, 1)},
                       {"eth0", kUp, Address(10, 0, 0, 5)},
                       {"wlan0", kLink, Address(192, 168, 1, 37)}},
                      "192.168.1.37"},
        InterfaceCase{
            "FirstOfSeveralWithALink",
            {{"eth0", kLink, Address(10, 0, 0, 5)}, {"wlan0", kLink, Address(192, 168, 1, 37)}},
            "10.0.0.5"},
        InterfaceCase{"UpWithoutLinkWhenNoneHasOne",
                      {{"eth0", kUp, Address(10, 0, 0, 5)}, {"eth1", kUp, Address(10, 0, 1, 5)}},
                      "10.0.0.5"},
        InterfaceCase{
            "DownNeverCounts",
            {{"eth0", IFF_RUNNING, Address(10, 0, 0, 5)}, {"eth1", 0, Address(10, 0, 1, 5)}},
            nullptr},
        InterfaceCase{
            "LoopbackRangeOnAnotherInterface",
            {{"dummy0", kLink, Address(127, 0, 1, 1)}, {"eth0", kUp, Address(10, 0, 0, 5)}},
            "10.0.0.5"},
        InterfaceCase{
            "LoopbackInterfaceWithOtherAddress",
            {{"lo", kLoopback, Address(10, 9, 9, 9)}, {"eth0", kLink, Address(10, 0, 0, 5)}},
            "10.0.0.5"}),
    testing::kCaseName);

TEST(InterfaceChoice, NamedInterfaceGivesItsFirstAddressUpOrNot) {
    const std::vector<InterfaceAddress> interfaces = {
        {"eth0", kUp, Address(10, 0, 0, 5)},
        {"eth1", 0, Address(10, 0, 1, 5)},
        {"eth1", 0, Address(10, 0, 2, 5)},
    };
    EXPECT_EQ(FirstAddressOfInterface(interfaces, "eth1"), Address(10, 0, 1, 5));
    EXPECT_EQ(FirstAddressOfInterface(interfaces, "eth0"), Address(10, 0, 0, 5));
    EXPECT_FALSE(FirstAddressOfInterface(interfaces, "eth").has_value());
}

}  // namespace
}  // namespace korvat
