#!/usr/bin/env bash
# steady-cost.sh KORVAT KORVAT_DEVICE: what korvat costs while it simply watches a network.
#
# Builds a test lab (tests/lab/lab.sh: two network namespaces of its own, nothing reaches any
# other network), starts 254 simulated devices that answer every poll, starts the real korvat
# (offscreen) and measures its CPU time, all threads, over ten poll periods (about 78 s;
# KORVAT_BENCH_POLLS sets how many) as a share of one core. Prints one row of the benchmark
# table. Needs root, for the namespaces.
set -euo pipefail

korvat=$1
device=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/lab-bench.sh
source "$here/lab-bench.sh"
polls_measured=${KORVAT_BENCH_POLLS:-10}
period_ms=7777

bench_lab steady-cost.sh "korvat-steady-$$"
bash "$lab" up "$name" --device-addresses 200 >/dev/null

# 254 devices, each answering from one of the devices namespace's 201 addresses in turn.
record="$work/polls.txt"
bench_devices "$work/device.out" "$device" --devices 254 --source auto --record-polls "$record" --duration 120

# The lab's finder command execs, so korvat keeps this process id.
QT_QPA_PLATFORM=offscreen bash "$lab" finder "$name" "$korvat" >"$work/korvat.out" 2>&1 &
korvat_pid=$!
disown

poll_time_ms() { grep 'hex=50494e47$' "$record" | sed -n "${1}s/.*monotonic_ms=\([0-9]*\).*/\1/p"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$korvat_pid/stat"; }
# Datagrams the finder's network stack delivered to a socket: the answers korvat read.
delivered() {
    ip netns exec "$name-finder" awk '/^Udp:/ { if (seen++) print $2 }' /proc/net/snmp
}

# From the second poll on, so that start-up and the first fill of the table do not count.
wait_for_polls 2 20
sleep 2
ticks_before=$(cpu_ticks)
delivered_before=$(delivered)
start_ns=$(date +%s%N)
wait_for_polls $((2 + polls_measured)) $((polls_measured * 9))
sleep 2
ticks_after=$(cpu_ticks)
delivered_after=$(delivered)
end_ns=$(date +%s%N)
kill -TERM "$korvat_pid" 2>/dev/null || true

hz=$(getconf CLK_TCK)
awk -v ticks=$((ticks_after - ticks_before)) -v hz="$hz" -v ns=$((end_ns - start_ns)) \
    -v polls="$polls_measured" 'BEGIN {
        cpu = ticks / hz; wall = ns / 1e9; share = 100 * cpu / wall;
        printf "| steady cost: korvat'"'"'s CPU time over %d polls with 254 devices, share of one core | %.2f s CPU | %.1f s | %.3f %%%s | under 0.5 %% |\n",
            polls, cpu, wall, share, share < 0.5 ? "" : " (missed)"
    }'

# How far the polls kept their period while measured.
worst=0
for ((k = 2; k < 2 + polls_measured; k++)); do
    gap=$(($(poll_time_ms $((k + 1))) - $(poll_time_ms "$k")))
    off=$((gap > period_ms ? gap - period_ms : period_ms - gap))
    [ "$off" -gt "$worst" ] && worst=$off
done
echo "polls kept their period of $period_ms ms within $worst ms;" \
    "korvat received $(((delivered_after - delivered_before) / polls_measured)) datagrams a poll"

