# Sourced by the benchmark scripts that watch the real korvat in a test lab of their own.

bench_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lab="$bench_here/../tests/lab/lab.sh"

# bench_lab WHO NAME: refuses outside a sealed network namespace, makes the scratch folder
# $work, and takes lab NAME and $work down when the script ends. The caller then builds the lab.
bench_lab() {
    "$bench_here/../tests/support/sealed-network" "$1" || exit 1
    name=$2
    work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
    trap 'bash "$lab" down "$name" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    bash "$lab" check
}

# korvat's polls as the simulator's poll record ($record) shows them, while korvat
# ($korvat_pid) lives.
polls() { grep -c 'hex=50494e47$' "$record" 2>/dev/null || true; }
# wait_for_polls WANTED SECONDS: fails when korvat ends or the poll does not come in time.
wait_for_polls() {
    local wanted=$1 limit=$2 i
    for ((i = 0; i < limit * 10; i++)); do
        [ "$(polls)" -ge "$wanted" ] && return 0
        kill -0 "$korvat_pid" 2>/dev/null || { echo "korvat ended" >&2; return 1; }
        sleep 0.1
    done
    echo "poll $wanted did not come" >&2
    return 1
}

# bench_devices OUT DEVICE ARGS...: the simulator DEVICE in the lab's devices namespace with
# ARGS, its output in OUT, once it listens ($! is its id: the lab's command execs); fails with
# what it said when it does not within 10 s. The lab ends it.
bench_devices() {
    local out=$1
    shift
    bash "$lab" devices "$name" "$@" >"$out" 2>&1 &
    disown
    for _ in $(seq 100); do
        grep -q listening "$out" 2>/dev/null && return 0
        sleep 0.1
    done
    cat "$out" >&2
    return 1
}
