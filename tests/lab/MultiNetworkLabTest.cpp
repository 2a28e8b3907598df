#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>

#include <string>

#include "support/Lab.h"
#include "support/OwnNetwork.h"

namespace korvat {
namespace {

// A box with two device networks, one on each of two interfaces, and one agent polling both
// from the one socket. The box is a network namespace of its own, each device network a
// namespace behind a veth pair: kva 10.81.0.1/24 and kvb 10.82.0.1/24, a device at .2 in each.
// After the first table kva is renumbered to 10.83.0.1 and kvb taken down; after the second
// kvb comes back. Three polls, about 17 s.
constexpr const char* kScript = R"sh(
    set -u
    a=kvmulti-a-$$ b=kvmulti-b-$$ dir=$(mktemp -d)
    trap 'kill $(jobs -p) 2>/dev/null; ip netns del $a; ip netns del $b; rm -rf "$dir"' EXIT
    cd "$dir"
    ip netns add $a; ip netns add $b
    ip link add kva type veth peer name kva netns $a
    ip link add kvb type veth peer name kvb netns $b
    ip addr add 10.81.0.1/24 brd + dev kva; ip link set kva up
    ip addr add 10.82.0.1/24 brd + dev kvb; ip link set kvb up
    ip -n $a addr add 10.81.0.2/24 brd + dev kva; ip -n $a link set kva up
    ip -n $b addr add 10.82.0.2/24 brd + dev kvb; ip -n $b link set kvb up
    for i in $(seq 50); do
        ip link show kva | grep -q 'state UP' && ip link show kvb | grep -q 'state UP' && break
        sleep 0.1
    done
    ip netns exec $a "$DEVICE" --device cam-a,,1.0,02:00:00:00:00:0a >a.out 2>&1 &
    ip netns exec $b "$DEVICE" --device cam-b,,1.0,02:00:00:00:00:0b >b.out 2>&1 &
    for i in $(seq 200); do grep -q listening a.out && grep -q listening b.out && break; sleep 0.05; done
    "$SCAN" --json --interface kva --interface kvb --metrics 9815 >scan.json 2>scan.err &
    scan=$!
    # Waits for table N, then shows it and the agent's health as the metrics page has it.
    table() {
        for i in $(seq 400); do [ "$(wc -l <scan.json)" -ge "$1" ] && break; sleep 0.05; done
        sed -n "$1p" scan.json | jq -r '"table \(.poll): host \(.host) broadcast \(.broadcast)",
            (.interfaces[] | "  \(.interface) \(.broadcast) polled \(.polled) \(.reason)"),
            (.devices[] | "  \(.remote_ip) \(.name) \(.timeout)")'
        curl -s http://127.0.0.1:9815/metrics | grep -E '^korvat_(poll_success|devices)' \
            | sed 's/^/  /'
        curl -s http://127.0.0.1:9815/metrics \
            | grep -c '^korvat_last_poll_success_timestamp_seconds{interface="kv[ab]"} [1-9]' \
            | sed 's/^/  timestamps /'
    }
    table 1
    ip addr del 10.81.0.1/24 dev kva; ip addr add 10.83.0.1/24 brd + dev kva
    ip -n $a addr add 10.83.0.2/24 brd + dev kva
    ip link set kvb down
    table 2
    ip link set kvb up
    for i in $(seq 50); do ip link show kvb | grep -q 'state UP' && break; sleep 0.1; done
    table 3
    kill -TERM $scan; wait $scan; echo "exit $?"
    cat scan.err
)sh";

TEST(MultiNetworkInTheLab, OneAgentPollsEveryNetworkAndFollowsItsInterfaces) {
    KORVAT_SKIP_WITHOUT_LAB();
    QProcessEnvironment environment;
    environment.insert("SCAN", KORVAT_SCAN);
    environment.insert("DEVICE", KORVAT_DEVICE);
    const QString output = testing::RunInOwnNetwork(kScript, environment);
    EXPECT_EQ(output.toStdString(),
              "table 1: host 10.81.0.1 broadcast 10.81.0.255\n"
              "  kva 10.81.0.255 polled true \n"
              "  kvb 10.82.0.255 polled true \n"
              "  10.81.0.2 cam-a 0\n"
              "  10.82.0.2 cam-b 0\n"
              "  korvat_devices 2\n"
              "  korvat_poll_success{interface=\"kva\",broadcast=\"10.81.0.255\"} 1\n"
              "  korvat_poll_success{interface=\"kvb\",broadcast=\"10.82.0.255\"} 1\n"
              "  timestamps 2\n"
              // Renumbered: polled on the new subnet at once. Down: not polled, and its
              // device's row counts down as a quiet device's does.
              "table 2: host 10.83.0.1 broadcast 10.83.0.255\n"
              "  kva 10.83.0.255 polled true \n"
              "  kvb 10.82.0.255 polled false interface 'kvb' is down\n"
              "  10.81.0.2 cam-a -1\n"
              "  10.82.0.2 cam-b -1\n"
              "  10.83.0.2 cam-a 0\n"
              "  korvat_devices 3\n"
              "  korvat_poll_success{interface=\"kva\",broadcast=\"10.83.0.255\"} 1\n"
              "  korvat_poll_success{interface=\"kvb\",broadcast=\"10.82.0.255\"} 0\n"
              "  timestamps 2\n"
              // Back: polled again, its device at 0.
              "table 3: host 10.83.0.1 broadcast 10.83.0.255\n"
              "  kva 10.83.0.255 polled true \n"
              "  kvb 10.82.0.255 polled true \n"
              "  10.81.0.2 cam-a -2\n"
              "  10.82.0.2 cam-b 0\n"
              "  10.83.0.2 cam-a 0\n"
              "  korvat_devices 3\n"
              "  korvat_poll_success{interface=\"kva\",broadcast=\"10.83.0.255\"} 1\n"
              "  korvat_poll_success{interface=\"kvb\",broadcast=\"10.82.0.255\"} 1\n"
              "  timestamps 2\n"
              // The agent says once why a network is not polled.
              "exit 0\n"
              "korvat-scan: interface 'kvb' is down\n");
}

}  // namespace
}  // namespace korvat
