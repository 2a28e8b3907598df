#!/usr/bin/env bash
# renewal-soak.sh KORVAT_SCAN KORVAT_DEVICE: korvat-scan as an agent for a remote Prometheus
# (HTTPS, a certificate of a CA of its own, one user with a bcrypt hash of cost 10) under hostile
# clients from 512 hosts for KORVAT_BENCH_SOAK_MINUTES (60), while its certificate and key are
# renewed every KORVAT_BENCH_RENEW_SECONDS (60) as an ACME client's deploy hook renews them: both
# written whole beside the old and moved into place, then SIGHUP. In each round the attacks take
# turns (idle connections, wrong passwords, TLS handshakes) for all but its last 15 s; an honest
# client scrapes every second throughout, as Prometheus does. Prints rows of the benchmark table:
# the open files and the resident memory of korvat-scan and its server's process in the calm of
# the last round against the first after a renewal (growth across the reloads), and the honest
# scrapes served. Needs root, for the lab.
set -euo pipefail

scan=$1
device=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/lab-bench.sh
source "$here/lab-bench.sh"
minutes=${KORVAT_BENCH_SOAK_MINUTES:-60}
renew=${KORVAT_BENCH_RENEW_SECONDS:-60}
honest="$here/../tests/lab/honest_scrape.py"
attacker="$here/../tests/lab/many_hosts.py"

bench_lab renewal-soak.sh "korvat-soak-$$"
info=$(bash "$lab" up "$name")
finder=$(sed -n 's/^finder_address=//p' <<<"$info")
honest_from=$(sed -n 's/^device_addresses=//p' <<<"$info")
attackers=$(bash "$lab" hosts "$name" 512)

# certificate: a new key and certificate for the finder's address, signed by the lab's CA, moved
# into place together after both are written.
certificate() {
    (
        cd "$work"
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -keyout tls.key.new -out tls.csr -subj "/CN=$finder" 2>/dev/null
        printf 'subjectAltName=IP:%s\n' "$finder" >san
        openssl x509 -req -in tls.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
            -extfile san -out tls.crt.new 2>/dev/null
        mv -f tls.key.new tls.key
        mv -f tls.crt.new tls.crt
    )
}
(
    cd "$work"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj /CN=korvat-soak-ca -keyout ca.key -out ca.crt 2>/dev/null
    printf 'tls_server_config:\n  cert_file: tls.crt\n  key_file: tls.key\n' >web.yml
    printf 'basic_auth_users:\n  prometheus: %s\n' \
        "$(htpasswd -nbBC 10 prometheus 'right horse' | cut -d: -f2-)" >>web.yml
)
certificate

record="$work/polls.txt"
bench_devices "$work/device.out" "$device" --devices 3 --record-polls "$record" --duration $((minutes * 60 + 120))

# Under systemd's default of 1,024 open files, as the other benchmarks.
bash "$lab" finder "$name" bash -c 'ulimit -Sn 1024 && exec "$@"' - \
    "$scan" --metrics 0.0.0.0:9815 --web.config.file "$work/web.yml" >"$work/scan.out" 2>&1 &
korvat_pid=$!
disown
url="https://$finder:9815/metrics"
for _ in $(seq 100); do
    bash "$lab" devices "$name" python3 "$honest" "$url" "$work/ca.crt" prometheus \
        'right horse' 1 0 '^korvat_devices 3$' "$honest_from" | grep -q '"served": true' && break
    kill -0 "$korvat_pid" 2>/dev/null || { cat "$work/scan.out" >&2; exit 1; }
    sleep 0.2
done

# korvat-scan's processes: itself and its server's.
processes() { echo "$korvat_pid" $(cat "/proc/$korvat_pid/task/$korvat_pid/children" 2>/dev/null); }
open_files() {
    local process sum=0
    for process in $(processes); do
        sum=$((sum + $(find "/proc/$process/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)))
    done
    echo "$sum"
}
resident_kb() {
    local process sum=0
    for process in $(processes); do
        sum=$((sum + $(awk '/^VmRSS:/ { print $2 }' "/proc/$process/status")))
    done
    echo "$sum"
}

seconds=$((minutes * 60))
bash "$lab" devices "$name" python3 "$honest" "$url" "$work/ca.crt" prometheus 'right horse' \
    1 "$seconds" '^korvat_devices 3$' "$honest_from" >"$work/honest.jsonl" 2>&1 &
honest_pid=$!

# Each round: an attack (their kinds take turns) for all but the last 15 s, then calm, until the
# server has let the attack's connections go (10 s idle at most); then korvat-scan's open files
# and memory, and the renewal. Measured in the calm, the rounds compare like with like.
kinds=(idle passwords handshakes)
calm=15
: >"$work/rounds.txt"
renewals=0
start=$SECONDS
while [ $((SECONDS - start + renew)) -le "$seconds" ]; do
    bash "$lab" devices "$name" nice -n 10 python3 "$attacker" "${kinds[renewals % 3]}" \
        "$finder" 9815 $((renew - calm)) "$attackers" >>"$work/attacks.jsonl" 2>&1 || true
    sleep $((calm - 2))
    echo "$renewals $(open_files) $(resident_kb)" >>"$work/rounds.txt"
    certificate
    kill -HUP "$korvat_pid"
    renewals=$((renewals + 1))
done
wait "$honest_pid" || true
kill -0 "$korvat_pid" 2>/dev/null || { echo "korvat-scan ended:" >&2; cat "$work/scan.out" >&2; exit 1; }
reloaded=$(grep -c 'reloaded' "$work/scan.out" || true)

python3 - "$work" "$minutes" "$renewals" "$reloaded" <<'REPORT'
import json, sys
work, minutes, renewals, reloaded = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
# Each round's calm, before its renewal: the first after one renewal, the last after them all.
rows = [line.split() for line in open(f"{work}/rounds.txt") if line.strip()][1:]
if len(rows) < 2:
    raise SystemExit(f"renewal-soak.sh: {len(rows)} rounds after a renewal; at least 2 are needed")
first, last = rows[0], rows[-1]
scrapes = [json.loads(line) for line in open(f"{work}/honest.jsonl") if line.startswith("{")]
served = sum(s["served"] for s in scrapes)
print(f"soak: {minutes} min of attacks, {renewals} renewals, {reloaded} reloads logged; "
      f"open files in each calm after a renewal: {' '.join(r[1] for r in rows)}; "
      f"resident kB: {' '.join(r[2] for r in rows)}")
files = int(last[1]) - int(first[1])
print(f"| korvat-scan over {minutes} min of attacks with its certificate renewed {renewals} times: "
      f"open files after the last renewal vs after the first | {last[1]} | {first[1]} | "
      f"{int(last[1]) / int(first[1]):.2f}{'' if files <= 0 else ' (missed)'} | at most 1 |")
growth = int(last[2]) / int(first[2])
print(f"| the same: resident memory after the last renewal vs after the first | {last[2]} kB | "
      f"{first[2]} kB | {growth:.2f}{'' if growth <= 1.1 else ' (missed)'} | at most 1.10 |")
share = served / len(scrapes) if scrapes else 0
print(f"| the same: honest scrapes served vs made | {served} | {len(scrapes)} | {share:.3f}"
      f"{'' if share == 1 else ' (missed)'} | 1 |")
REPORT
kill -TERM "$korvat_pid" 2>/dev/null || true
