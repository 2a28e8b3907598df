#include <gtest/gtest.h>

#include <net/if.h>

#include <string>
#include <vector>

#include "scan/PollAddresses.h"

namespace korvat::scan {
namespace {

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

std::uint32_t Address(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d);
}

const InterfaceAddress kLoopback{"lo", kUp | IFF_LOOPBACK, Address(127, 0, 0, 1)};

// Each network of a poll as text: name, host, broadcast, and why it is not polled.
std::vector<std::string> Described(const std::vector<InterfacePoll>& polls) {
    std::vector<std::string> text;
    for (const InterfacePoll& poll : polls)
        text.push_back(poll.name + " " + poll.host + " " + poll.broadcast + " " + poll.failure);
    return text;
}

// Named interfaces are worked out afresh at every poll: renumbered, down, without an address,
// gone, back - each poll sees them as they are then, in the order they were named.
TEST(PollAddresses, NamedInterfacesFollowTheirAddressesPollByPoll) {
    PollAddresses addresses({"vlan10", "vlan20", "kvtest-none"});
    const auto poll = [&](std::vector<InterfaceAddress> interfaces) {
        return Described(addresses.next(interfaces));
    };
    EXPECT_EQ(
        poll({kLoopback,
              {"vlan10", kUp, Address(10, 66, 0, 1)},
              {"vlan20", kUp, Address(10, 20, 0, 1)},
              {"vlan20", kUp, Address(10, 21, 0, 1)}}),
        (std::vector<std::string>{"vlan10 10.66.0.1 10.66.0.255 ", "vlan20 10.20.0.1 10.20.0.255 ",
                                  "kvtest-none   no interface named 'kvtest-none'"}));
    EXPECT_EQ(poll({{"vlan20", IFF_RUNNING, Address(10, 20, 0, 1)},
                    {"vlan10", kUp, Address(10, 68, 0, 1)}}),
              (std::vector<std::string>{"vlan10 10.68.0.1 10.68.0.255 ",
                                        "vlan20 10.20.0.1 10.20.0.255 interface 'vlan20' is down",
                                        "kvtest-none   no interface named 'kvtest-none'"}));
    EXPECT_EQ(poll({{"vlan20", kUp, Address(10, 20, 0, 1)}})[0],
              "vlan10   no interface named 'vlan10'");
    EXPECT_EQ(poll({{"vlan10", IFF_UP, Address(10, 70, 0, 1)}})[0],
              "vlan10 10.70.0.1 10.70.0.255 ");
}

// An interface that is there without an IPv4 address says so (loopback is in every network
// namespace, and here it is given without its address).
TEST(PollAddresses, AnInterfaceWithoutAnAddressSaysSo) {
    PollAddresses addresses({"lo"});
    EXPECT_EQ(Described(addresses.next(std::vector<InterfaceAddress>{})),
              std::vector<std::string>{"lo   interface 'lo' has no IPv4 address"});
}

struct HostStep {
    std::vector<InterfaceAddress> interfaces;
    const char* network;
};

// Without a name korvat's rule picks the host address, and it is worked out again, with no
// further lookup, only once the address taken has left the machine or while it reaches no
// device (loopback, none at all).
void ExpectSteps(std::optional<std::uint32_t> ownName, const std::vector<HostStep>& steps) {
    PollAddresses addresses({}, ownName);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::vector<std::string> polled = Described(addresses.next(steps[i].interfaces));
        ASSERT_EQ(polled.size(), 1u);
        EXPECT_EQ(polled.front(), steps[i].network) << "poll " << i + 1;
    }
}

TEST(PollAddresses, TheHostAddressIsWorkedOutAgainWhenItLeavesTheMachine) {
    const InterfaceAddress eth0{"eth0", kUp, Address(10, 66, 0, 1)};
    const InterfaceAddress renumbered{"eth0", kUp, Address(10, 68, 0, 1)};
    const InterfaceAddress eth1{"eth1", kUp, Address(10, 66, 0, 5)};
    // Debian's host name address: the interfaces decide, and follow the renumbering; with no
    // address left korvat's fallback, the loopback one, until an address comes back.
    ExpectSteps(Address(127, 0, 1, 1), {{{kLoopback, eth0}, "eth0 10.66.0.1 10.66.0.255 "},
                                        {{kLoopback, renumbered}, "eth0 10.68.0.1 10.68.0.255 "},
                                        {{kLoopback}, " 127.0.1.1 127.0.1.255 "},
                                        {{kLoopback, eth0}, "eth0 10.66.0.1 10.66.0.255 "}});
    // A host name that maps to an address of the machine wins while it is there; once it has
    // gone, the address taken instead stays while it is held.
    ExpectSteps(Address(10, 66, 0, 5), {{{kLoopback, eth0, eth1}, "eth1 10.66.0.5 10.66.0.255 "},
                                        {{kLoopback, eth0}, "eth0 10.66.0.1 10.66.0.255 "},
                                        {{kLoopback, eth0, eth1}, "eth0 10.66.0.1 10.66.0.255 "}});
    // An address the name maps to that no interface ever held is korvat's choice, and kept.
    ExpectSteps(Address(192, 0, 2, 9), {{{kLoopback, eth0}, " 192.0.2.9 192.0.2.255 "},
                                        {{kLoopback, renumbered}, " 192.0.2.9 192.0.2.255 "}});
    // Nothing at all: not polled, until an address comes.
    ExpectSteps(std::nullopt, {{{}, " No IP  this host has no IPv4 address"},
                               {{kLoopback, eth0}, "eth0 10.66.0.1 10.66.0.255 "}});
}

}  // namespace
}  // namespace korvat::scan
