#!/usr/bin/env bash
# A small network for korvat's tests: a "finder" namespace, where korvat or a test client runs,
# and a "devices" namespace, where korvat-device runs, joined by a veth pair on one /24:
#
#   finder  kvlab0  10.77.X.1/24   <->   kvlab0  10.77.X.2/24 (+ .10, .11, ...)  devices
#
# With --second-finder a second finder namespace joins the same /24, for two finders that watch
# the same devices; the devices namespace then bridges both links:
#
#   finder   kvlab0  10.77.X.1/24  <->  kvlab0 \
#                                                kvlabbr  10.77.X.2/24 (+ .10, ...)  devices
#   finder2  kvlab0  10.77.X.3/24  <->  kvlab1 /
#
# Both interfaces are made inside their namespaces, so nothing is added to the namespace lab.sh
# is called from, and every lab is a network of its own. Needs root and `ip netns`, and refuses
# to run outside a sealed network namespace (tests/support/sealed-network), such as the one
# scripts/test makes: what runs in a lab must never meet a network that is not ours.
#
#   lab.sh check                    exit 0 if labs can be built here, else say why
#   lab.sh up NAME [--subnet X] [--device-addresses N] [--host-name-address ADDR]
#                  [--second-finder]
#       X: third part of the addresses (default: from NAME); N: extra device addresses
#       .10, .11, ..., up to 244 of them (.253); ADDR: what the finder's hosts file maps the
#       host name to (default: the finder's lab address; Debian itself maps it to 127.0.1.1)
#   lab.sh info NAME                the lab's addresses as key=value lines
#   lab.sh hosts NAME COUNT         COUNT more hosts on the devices' side, up to 4,000: addresses
#                                   of 10.78.0.0/16 on the devices' link, which the finder
#                                   reaches over the same link and knows without asking ARP;
#                                   prints them comma-separated
#   lab.sh finder NAME CMD...       run CMD in the finder, with the lab's hosts file
#   lab.sh finder2 NAME CMD...      the same in the second finder (its host name maps to .3)
#   lab.sh devices NAME CMD...      run CMD in the devices namespace
#   lab.sh down NAME                end what runs in the lab and remove it (idempotent)
set -euo pipefail

die() {
    echo "lab.sh: $*" >&2
    exit 1
}

require_sealed() {
    "$(dirname "${BASH_SOURCE[0]}")/../support/sealed-network" lab.sh || exit 1
}

state_dir() { echo "${TMPDIR:-/tmp}/korvat-lab.$1"; }
finder_ns() { echo "$1-finder"; }
finder2_ns() { echo "$1-finder2"; }
devices_ns() { echo "$1-devices"; }

check_name() {
    [[ "${1:-}" =~ ^[A-Za-z0-9_.-]+$ ]] || die "a lab name is letters, digits, '_', '.', '-'"
}

subnet_of() {
    local file
    file="$(state_dir "$1")/subnet"
    [ -r "$file" ] || die "no lab named $1"
    cat "$file"
}

cmd_check() {
    [ "$(id -u)" -eq 0 ] || die "labs need root: they build network namespaces"
    command -v ip >/dev/null || die "ip (iproute2) is not installed"
    command -v unshare >/dev/null || die "unshare (util-linux) is not installed"
    local probe="korvat-lab-probe-$$"
    ip netns add "$probe" 2>/dev/null || die "ip netns is unavailable here"
    ip netns del "$probe"
}

cmd_up() {
    local name=${1:-}
    check_name "$name"
    shift
    local subnet="" extra=0 host_address="" second=0
    while [ $# -gt 0 ]; do
        case $1 in
            --second-finder) second=1; shift ;;
            --subnet) subnet=$2; shift 2 ;;
            --device-addresses) extra=$2; shift 2 ;;
            --host-name-address) host_address=$2; shift 2 ;;
            *) die "unknown option to up: $1" ;;
        esac
    done
    [ -n "$subnet" ] || subnet=$(($(cksum <<<"$name" | cut -d' ' -f1) % 250 + 1))
    if ! [[ "$subnet" =~ ^[0-9]+$ ]] || [ "$subnet" -gt 255 ]; then
        die "--subnet wants 0 to 255"
    fi
    if ! [[ "$extra" =~ ^[0-9]+$ ]] || [ "$extra" -gt 244 ]; then
        die "--device-addresses wants 0 to 244"
    fi

    local finder devices dir prefix
    finder=$(finder_ns "$name")
    devices=$(devices_ns "$name")
    dir=$(state_dir "$name")
    prefix="10.77.$subnet"
    [ -e "/run/netns/$finder" ] && die "a lab named $name is up already"

    # Whatever fails half-way leaves nothing behind.
    trap 'cmd_down "$name" >/dev/null 2>&1 || true' ERR
    mkdir -p "$dir"
    echo "$subnet" >"$dir/subnet"
    echo "$extra" >"$dir/extra"
    printf '127.0.0.1\tlocalhost\n%s\t%s\n' "${host_address:-$prefix.1}" "$(uname -n)" \
        >"$dir/hosts"

    ip netns add "$finder"
    ip netns add "$devices"
    ip link add kvlab0 netns "$finder" type veth peer name kvlab0 netns "$devices"
    ip -n "$finder" addr add "$prefix.1/24" brd + dev kvlab0
    local devices_link=kvlab0 finders=("$finder")
    if [ "$second" -eq 1 ]; then
        local finder2
        finder2=$(finder2_ns "$name")
        printf '127.0.0.1\tlocalhost\n%s\t%s\n' "$prefix.3" "$(uname -n)" >"$dir/hosts2"
        ip netns add "$finder2"
        ip link add kvlab0 netns "$finder2" type veth peer name kvlab1 netns "$devices"
        ip -n "$finder2" addr add "$prefix.3/24" brd + dev kvlab0
        # No spanning tree: both ports forward from the moment they are up.
        ip -n "$devices" link add kvlabbr type bridge stp_state 0 forward_delay 0
        ip -n "$devices" link set kvlab0 master kvlabbr
        ip -n "$devices" link set kvlab1 master kvlabbr
        ip -n "$devices" link set kvlab1 up
        devices_link=kvlabbr
        finders+=("$finder2")
    fi
    ip -n "$devices" addr add "$prefix.2/24" brd + dev "$devices_link"
    local i
    # One ip for them all: a flood test wants hundreds, as aliases of one host.
    for ((i = 0; i < extra; i++)); do
        echo "addr add $prefix.$((10 + i))/24 brd + dev $devices_link"
    done | ip -n "$devices" -batch -
    for ns in "${finders[@]}" "$devices"; do
        ip -n "$ns" link set lo up
        ip -n "$ns" link set kvlab0 up
    done
    ip -n "$devices" link set "$devices_link" up
    # The kernel reports the carrier a moment later; what is sent before that is lost.
    for ((i = 0; i < 50; i++)); do
        local all_up=1
        for ns in "${finders[@]}"; do
            ip -n "$ns" link show kvlab0 | grep -q 'state UP' || all_up=0
        done
        ip -n "$devices" link show "$devices_link" | grep -q 'state UP' || all_up=0
        [ "$all_up" -eq 1 ] && break
        sleep 0.1
    done
    trap - ERR
    cmd_info "$name"
}

cmd_info() {
    local name=${1:-}
    check_name "$name"
    local subnet extra prefix i addresses
    subnet=$(subnet_of "$name")
    extra=$(cat "$(state_dir "$name")/extra")
    prefix="10.77.$subnet"
    addresses="$prefix.2"
    for ((i = 0; i < extra; i++)); do addresses+=",$prefix.$((10 + i))"; done
    echo "finder_namespace=$(finder_ns "$name")"
    echo "devices_namespace=$(devices_ns "$name")"
    echo "finder_address=$prefix.1"
    echo "device_addresses=$addresses"
    echo "broadcast_address=$prefix.255"
    echo "hosts_file=$(state_dir "$name")/hosts"
    if [ -e "/run/netns/$(finder2_ns "$name")" ]; then
        echo "finder2_namespace=$(finder2_ns "$name")"
        echo "finder2_address=$prefix.3"
    fi
}

cmd_hosts() {
    local name=${1:-} count=${2:-}
    check_name "$name"
    subnet_of "$name" >/dev/null
    if ! [[ "$count" =~ ^[0-9]+$ ]] || [ "$count" -gt 4000 ]; then
        die "hosts wants 0 to 4000"
    fi
    local devices link=kvlab0 i address addresses=()
    devices=$(devices_ns "$name")
    ip -n "$devices" link show kvlabbr >/dev/null 2>&1 && link=kvlabbr
    for ((i = 0; i < count; i++)); do
        addresses+=("10.78.$((i / 250)).$((i % 250 + 1))")
    done
    for address in "${addresses[@]}"; do
        echo "addr add $address/16 dev $link"
    done | ip -n "$devices" -batch -
    local finder mac
    finder=$(finder_ns "$name")
    ip -n "$finder" route replace 10.78.0.0/16 dev kvlab0
    # The kernel keeps one neighbour table for every namespace of the machine, and past
    # net.ipv4.neigh.default.gc_thresh3 entries (1,024) it makes no new one: two labs whose
    # hosts all talk to their finder would fill it, and a finder whose broadcast entry had been
    # collected could send no poll. The finder knows these hosts as permanent entries, which
    # the table does not count, as a network of their own would not share its table.
    mac=$(ip -n "$devices" -o link show "$link" | sed -n 's|.*link/ether \([0-9a-f:]*\).*|\1|p')
    for address in "${addresses[@]}"; do
        echo "neigh replace $address lladdr $mac dev kvlab0 nud permanent"
    done | ip -n "$finder" -batch -
    (IFS=,; echo "${addresses[*]}")
}

# run_in_finder NAMESPACE HOSTS NAME CMD...
run_in_finder() {
    local namespace=$1 hosts=$2 name=$3
    shift 3
    [ $# -gt 0 ] || die "a finder wants a command"
    [ -r "$hosts" ] || die "no lab named $name, or it has no such finder"
    # ip netns exec and unshare both exec, so the command keeps this process's id: whoever
    # started lab.sh can signal the command itself.
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec ip netns exec "$namespace" \
        unshare -m -- sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$hosts" "$@"
}

cmd_finder() {
    local name=${1:-}
    check_name "$name"
    shift
    run_in_finder "$(finder_ns "$name")" "$(state_dir "$name")/hosts" "$name" "$@"
}

cmd_finder2() {
    local name=${1:-}
    check_name "$name"
    shift
    run_in_finder "$(finder2_ns "$name")" "$(state_dir "$name")/hosts2" "$name" "$@"
}

cmd_devices() {
    local name=${1:-}
    check_name "$name"
    shift
    [ $# -gt 0 ] || die "devices wants a command"
    exec ip netns exec "$(devices_ns "$name")" "$@"
}

cmd_down() {
    local name=${1:-}
    check_name "$name"
    local ns pids _
    for ns in "$(finder_ns "$name")" "$(finder2_ns "$name")" "$(devices_ns "$name")"; do
        [ -e "/run/netns/$ns" ] || continue
        for _ in 1 2 3 4 5; do
            pids=$(ip netns pids "$ns" 2>/dev/null || true)
            [ -n "$pids" ] || break
            # shellcheck disable=SC2086
            kill -KILL $pids 2>/dev/null || true
            sleep 0.1
        done
        ip netns del "$ns" 2>/dev/null || true
    done
    rm -rf "$(state_dir "$name")"
}

command=${1:-}
[ $# -gt 0 ] && shift
case $command in
    check) require_sealed && cmd_check ;;
    up) require_sealed && cmd_up "$@" ;;
    info) cmd_info "$@" ;;
    hosts) require_sealed && cmd_hosts "$@" ;;
    finder) require_sealed && cmd_finder "$@" ;;
    finder2) require_sealed && cmd_finder2 "$@" ;;
    devices) require_sealed && cmd_devices "$@" ;;
    down) cmd_down "$@" ;;
    *) die "usage: lab.sh check | up NAME [options] | info NAME | hosts NAME COUNT | finder NAME CMD... | finder2 NAME CMD... | devices NAME CMD... | down NAME" ;;
esac
