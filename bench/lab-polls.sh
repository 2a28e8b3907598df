# Sourced by the benchmark scripts that watch the real korvat in a test lab: korvat's polls as
# the simulator's poll record ($record) shows them, while korvat ($korvat_pid) lives.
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
