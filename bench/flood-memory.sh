#!/usr/bin/env bash
# flood-memory.sh [--many-addresses] KORVAT KORVAT_DEVICE: korvat's memory while one host floods
# its port.
#
# Builds a test lab (tests/lab/lab.sh: two network namespaces of its own) with 30 simulated
# devices answering every poll, half at once and half 900 ms later, from two addresses, and
# starts the real korvat (offscreen). Once the table is steady, korvat's resident memory is
# read: idle. Then its peak is reset, and the same 30 devices answer on while another address
# floods the port for 30 s (KORVAT_BENCH_FLOOD_SECONDS) with garbage as fast as one socket
# sends; with --many-addresses, 200 addresses of the devices' host take turns, one datagram
# each. Peak resident memory (VmHWM) over the flood and the poll after it, against idle, is
# printed as one row of the benchmark table.
#
# Runs only inside a private network namespace (as scripts/bench starts it): it refuses to run
# where any interface but loopback is up or a default route exists. Needs root, for the lab.
set -euo pipefail

many=0
if [ "${1:-}" = --many-addresses ]; then
    many=1
    shift
fi
korvat=$1
device=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/lab-bench.sh
source "$here/lab-bench.sh"
devices=30
flood_seconds=${KORVAT_BENCH_FLOOD_SECONDS:-30}

bench_lab flood-memory.sh "korvat-flood-$$"
info=$(bash "$lab" up "$name" --device-addresses 244)
IFS=, read -r -a addresses <<<"$(sed -n 's/^device_addresses=//p' <<<"$info")"
answer_a=${addresses[1]}
answer_b=${addresses[2]}
# The flood comes from addresses whose text sorts after the devices' (.12 and up, not .100 to
# .109), as in the lab test, so the table is the same.
flooders=()
for address in "${addresses[@]:3}"; do
    [[ "$address," > "$answer_b," ]] && flooders+=("$address")
done
if [ "$many" -eq 1 ]; then
    flooders=("${flooders[@]:0:200}")
else
    flooders=("${flooders[0]}")
fi
flood_from=$(IFS=,; echo "${flooders[*]}")

record="$work/polls.txt"
# The lab's devices and finder commands exec, so each program keeps the id it starts with.
start_devices() {
    local out=$1
    shift
    bench_devices "$out" "$device" --devices "$devices" --source "$answer_a,$answer_b" \
        --delay 900 --delayed $((devices / 2)) --record-polls "$record" "$@"
}

status_kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$korvat_pid/status"; }

# Idle: the devices answer six polls and end.
start_devices "$work/idle.out" --polls 6
QT_QPA_PLATFORM=offscreen bash "$lab" finder "$name" "$korvat" >"$work/korvat.out" 2>&1 &
korvat_pid=$!
disown
wait_for_polls 6 60
sleep 3
idle_kib=$(status_kib VmRSS)
echo 5 >"/proc/$korvat_pid/clear_refs"  # from here on VmHWM is the peak since now

# The same devices with the flood, which starts at the next poll they hear.
for _ in $(seq 50); do
    grep -q . <(ip netns pids "$name-devices") || break
    sleep 0.1
done
start_devices "$work/flood.out" --flood "$flood_seconds" --flood-from "$flood_from" --duration 60
before=$(polls)
wait_for_polls $((before + 1)) 20
for _ in $(seq $(((flood_seconds + 10) * 10))); do
    grep -q 'flood sent' "$work/flood.out" && break
    sleep 0.1
done
grep -q 'flood sent' "$work/flood.out" || { echo "the flood did not end" >&2; exit 1; }
# The poll after the flood and its refresh, with the most of the flood in the table.
wait_for_polls $(($(polls) + 1)) 20
sleep 1.5
peak_kib=$(status_kib VmHWM)
sent=$(sed -n 's/.*flood sent \([0-9]*\) datagrams.*/\1/p' "$work/flood.out")
kill -TERM "$korvat_pid" 2>/dev/null || true

if [ "$many" -eq 1 ]; then
    what="a many-address flood: korvat's peak resident memory over a %d s flood from ${#flooders[@]} addresses"
else
    what="a one-host flood: korvat's peak resident memory over a %d s flood"
fi
awk -v idle="$idle_kib" -v peak="$peak_kib" -v seconds="$flood_seconds" -v devices="$devices" \
    -v what="$what" 'BEGIN {
        ratio = peak / idle;
        printf "| memory under " what " vs idle, %d devices | %.1f MiB | %.1f MiB | %.2f%s | under 2 |\n",
            seconds, devices, peak / 1024, idle / 1024, ratio, ratio < 2 ? "" : " (missed)"
    }'
echo "the flood sent $sent datagrams in $flood_seconds s from ${#flooders[@]} address(es)"
