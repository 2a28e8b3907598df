#!/usr/bin/env bash
# many-hosts.sh KORVAT_SCAN KORVAT_DEVICE: korvat-scan's metrics server, set up for a remote
# Prometheus, while 512 hosts of its network attack it, against Debian's node_exporter set up
# the same way and attacked the same way in the same run.
#
# Builds a test lab (tests/lab/lab.sh) with three simulated devices and 512 more hosts on the
# devices' side, each an address of its own. In the finder run korvat-scan (--metrics 0.0.0.0:9815) and
# prometheus-node-exporter (0.0.0.0:9100), both under systemd's default of 1,024 open files and
# with the same web configuration: HTTPS with a certificate made by openssl and one user with a
# bcrypt hash of cost 10. An honest client (tests/lab/honest_scrape.py) scrapes one of them
# every second as Prometheus does, from another address, while the hosts attack that one alone
# (tests/lab/many_hosts.py) for KORVAT_BENCH_ATTACK_SECONDS (20 s): idle connections, wrong
# passwords, TLS handshakes; korvat-scan first with no attack at all. Prints rows of the benchmark table:
# the honest scrape's median time under each attack against a calm one's and against
# node_exporter's under the same attack (a scrape that fails counts as its 10 s timeout), a
# scrape with a password already checked against the first scrape with it, and korvat-scan's
# CPU time under the wrong passwords. Needs root, for the lab.
set -euo pipefail

scan=$1
device=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/lab-bench.sh
source "$here/lab-bench.sh"
attack_seconds=${KORVAT_BENCH_ATTACK_SECONDS:-20}
honest="$here/../tests/lab/honest_scrape.py"
attacker="$here/../tests/lab/many_hosts.py"
node_exporter=$(command -v prometheus-node-exporter) ||
    { echo "no prometheus-node-exporter (Debian package prometheus-node-exporter)" >&2; exit 1; }

bench_lab many-hosts.sh "korvat-hosts-$$"
info=$(bash "$lab" up "$name")
finder=$(sed -n 's/^finder_address=//p' <<<"$info")
honest_from=$(sed -n 's/^device_addresses=//p' <<<"$info")
attackers=$(bash "$lab" hosts "$name" 512)

(
    cd "$work"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=$finder" -addext "subjectAltName=IP:$finder" \
        -keyout tls.key -out tls.crt 2>/dev/null
    printf 'tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n' >web.yml
    printf 'basic_auth_users:\n  prometheus: %s\n' \
        "$(htpasswd -nbBC 10 prometheus 'right horse' | cut -d: -f2-)" >>web.yml
)

record="$work/polls.txt"
bench_devices "$work/device.out" "$device" --devices 3 --record-polls "$record" --duration 900

# in_finder OUT PROGRAM ARGS...: starts PROGRAM in the finder under systemd's default limit of
# open files; the lab's finder command and the shell exec, so it keeps the id $! has.
in_finder() {
    local out=$1
    shift
    bash "$lab" finder "$name" bash -c 'ulimit -Sn 1024 && exec "$@"' - \
        "$@" >"$out" 2>&1 &
}
in_finder "$work/scan.out" "$scan" --metrics 0.0.0.0:9815 --web.config.file "$work/web.yml"
korvat_pid=$!
disown
in_finder "$work/node.out" "$node_exporter" --web.listen-address=0.0.0.0:9100 \
    --web.config.file="$work/web.yml"
node_pid=$!
disown

declare -A url=([korvat]="https://$finder:9815/metrics" [node]="https://$finder:9100/metrics")
declare -A expect=([korvat]='^korvat_devices 3$' [node]='^node_exporter_build_info\{')
declare -A pid=([korvat]=$korvat_pid [node]=$node_pid)
# scrape [--new-connections] TARGET INTERVAL SECONDS: the honest client's scrapes of TARGET, one
# JSON line each.
scrape() {
    local fresh=()
    [ "$1" != --new-connections ] || { fresh=("$1"); shift; }
    bash "$lab" devices "$name" python3 "$honest" "${fresh[@]}" "${url[$1]}" "$work/tls.crt" \
        prometheus 'right horse' "$2" "$3" "${expect[$1]}" "$honest_from"
}
# User and system CPU time of a process and its children: korvat-scan serves from one.
cpu_ticks() {
    local process sum=0
    for process in "$1" $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
        sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$process/stat")))
    done
    echo "$sum"
}

# Until each answers 401 to a request without a password, which checks none.
for target in korvat node; do
    for _ in $(seq 100); do
        [ "$(bash "$lab" devices "$name" curl -s -o /dev/null -w '%{http_code}' --max-time 5 \
            --cacert "$work/tls.crt" "${url[$target]}" || true)" = 401 ] && break
        kill -0 "${pid[$target]}" 2>/dev/null || { cat "$work/$target.out" >&2; exit 1; }
        sleep 0.2
    done
done
# korvat-scan's first scrape with the password checks it; the five one-off scrapes after it
# make a new connection each, as that one did, with the password known.
scrape --new-connections korvat 1 0 >"$work/first.jsonl"
grep -q '"status": 200' "$work/first.jsonl" ||
    { echo "korvat-scan did not serve its first scrape: $(cat "$work/first.jsonl")" >&2; exit 1; }
scrape --new-connections korvat 0.2 0.8 >"$work/cached.jsonl"
# Until the page holds the three devices, and node_exporter serves its own.
for target in korvat node; do
    for _ in $(seq 100); do
        scrape "$target" 1 0 | grep -q '"served": true' && break
        sleep 0.2
    done
done

# phase TARGET ATTACK: the honest client's scrapes of TARGET while the hosts attack it, in
# $work/TARGET-ATTACK.jsonl, and the CPU time TARGET took, in $work/TARGET-ATTACK.cpu.
phase() {
    local target=$1 attack=$2 port before wall_before attack_pid=""
    port=${url[$target]##*:}
    port=${port%%/*}
    before=$(cpu_ticks "${pid[$target]}")
    wall_before=$(date +%s%N)
    if [ "$attack" != calm ]; then
        # The attackers stand for other computers, whose CPU is not the server's.
        bash "$lab" devices "$name" nice -n 10 python3 "$attacker" "$attack" "$finder" "$port" \
            "$attack_seconds" "$attackers" >"$work/$target-$attack.attack" 2>&1 &
        attack_pid=$!
        sleep 2
    fi
    scrape "$target" 1 $((attack_seconds - 4)) >"$work/$target-$attack.jsonl"
    [ -z "$attack_pid" ] || wait "$attack_pid"
    echo "$(($(cpu_ticks "${pid[$target]}") - before)) $((($(date +%s%N) - wall_before) / 1000000))" \
        >"$work/$target-$attack.cpu"
    # What the attack left closes before the next phase.
    sleep 1
}
phase korvat calm
for attack in idle passwords handshakes; do
    for target in korvat node; do phase "$target" "$attack"; done
done

# The rows, from what the phases left in $work.
python3 - "$work" "$(getconf CLK_TCK)" <<'REPORT'
import json, statistics, sys
work, hz = sys.argv[1], int(sys.argv[2])

def scrapes(name):
    with open(f"{work}/{name}.jsonl") as lines:
        return [json.loads(line) for line in lines if line.strip()]

def median(name):
    """The median time, a scrape not served as its 10 s, and how many of how many were served."""
    done = scrapes(name)
    times = [s["seconds"] if s["served"] else 10.0 for s in done]
    return statistics.median(times), sum(s["served"] for s in done), len(done)

def cpu(name):
    ticks, ms = open(f"{work}/{name}.cpu").read().split()
    return int(ticks) / hz, int(ms) / 1000

calm, served, count = median("korvat-calm")
print(f"calm: korvat-scan served {served} of {count} honest scrapes, median {calm:.3f} s")
for attack, what in (("idle", "idle connections"), ("passwords", "wrong passwords"),
                     ("handshakes", "TLS handshakes")):
    mine, served, count = median(f"korvat-{attack}")
    theirs, their_served, their_count = median(f"node-{attack}")
    head = f"| korvat-scan under {what} from 512 hosts: an honest scrape's median time vs"
    print(f"{head} a calm one's | {mine:.3f} s | {calm:.3f} s | {mine / calm:.2f} | - |")
    ratio = mine / theirs
    print(f"{head} node_exporter's under the same attack | {mine:.3f} s | {theirs:.3f} s | "
          f"{ratio:.2f}{'' if ratio <= 1 else ' (missed)'} | at most 1 |")
    with open(f"{work}/korvat-{attack}.attack") as attackers:
        said = attackers.read().strip().splitlines()
    print(f"under {what}: korvat-scan served {served} of {count} honest scrapes, node_exporter"
          f" {their_served} of {their_count}; the attackers: {said[-1] if said else 'nothing'}")
first = scrapes("first")[0]["seconds"]
cached = statistics.median(s["seconds"] for s in scrapes("cached"))
print("| korvat-scan: a scrape on a new connection with a password already checked vs the first "
      f"scrape with it | {cached * 1000:.1f} ms | {first * 1000:.1f} ms | {cached / first:.2f} | - |")
used, wall = cpu("korvat-passwords")
share = 100 * used / wall
print("| korvat-scan under wrong passwords from 512 hosts: its CPU time, share of one core | "
      f"{used:.1f} s CPU | {wall:.1f} s | {share:.0f} %{'' if share <= 100 else ' (missed)'} | "
      "at most 100 % |")
their_used, their_wall = cpu("node-passwords")
print(f"node_exporter under the same attack: {100 * their_used / their_wall:.0f} % of one core")
REPORT

# How far the polls kept their period through it all.
worst=0
mapfile -t times < <(grep 'hex=50494e47$' "$record" | sed -n 's/.*monotonic_ms=\([0-9]*\).*/\1/p')
for ((k = 1; k < ${#times[@]}; k++)); do
    gap=$((times[k] - times[k - 1]))
    off=$((gap > 7777 ? gap - 7777 : 7777 - gap))
    [ "$off" -gt "$worst" ] && worst=$off
done
echo "korvat-scan's ${#times[@]} polls kept their period of 7777 ms within $worst ms"
kill -TERM "$korvat_pid" "$node_pid" 2>/dev/null || true
