# Shared by the scripts: where the project is, where its builds and programs are, and installing
# what a step needs.
KORVAT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Every build goes under one folder: release (scripts/run, demo, screenshot, bench), package,
# test, asan and fuzz.
KORVAT_BUILDS="${KORVAT_BUILD_DIR:-$KORVAT_ROOT/build}"
KORVAT_RELEASE_BUILD="$KORVAT_BUILDS/release"

# korvat_bin BUILD: the folder where BUILD keeps every program it makes (CMakeLists.txt puts
# them there).
korvat_bin() { echo "$1/bin"; }

# korvat_program BUILD NAME: prints where BUILD keeps the program NAME - every program a build
# makes is in its bin/ folder - or says in one line that it is not there and fails. Use it as
#     korvat=$(korvat_program "$KORVAT_RELEASE_BUILD" korvat)
# so that a missing program ends the script at once under `set -e`.
korvat_program() {
    local path
    path="$(korvat_bin "$1")/$2"
    if [ ! -x "$path" ]; then
        echo "korvat: $2 is not built: no program at $path" >&2
        return 1
    fi
    echo "$path"
}

# Packages needed to build and start korvat (libmicrohttpd, found through pkg-config, and zlib for
# korvat-scan's metrics server; yaml-cpp, GnuTLS and libcrypt for its web configuration: TLS and
# bcrypt passwords).
KORVAT_RUN_PACKAGES=(cmake g++ make pkgconf qt6-base-dev fonts-liberation libmicrohttpd-dev
    zlib1g-dev libyaml-cpp-dev libgnutls28-dev libcrypt-dev)
# Further packages the test suite needs: GoogleTest, network namespaces, a virtual X display
# with a private D-Bus session and the accessibility bus for reading the window as a screen
# reader would, xwininfo/xprop and ImageMagick's import for finding and photographing it, and
# appstreamcli, desktop-file-validate and file for checking the desktop files and icons,
# clang with its runtimes for the fuzz targets, a headless Weston with XWayland and Qt's
# Wayland plugin for the window on a Wayland desktop, and for the documents' commands jq, which
# its examples pipe into, and python3-xlib, to ask a window to close as its close button would;
# systemd's systemd-analyze and man-db's man for checking korvat-scan's service, and systemd
# itself, booted in namespaces of its own to run it, and Prometheus (its server and promtool)
# with curl for its metrics, and openssl and htpasswd for the certificates and password hashes
# of its web configuration; the Prometheus console in a real browser (below), and Node.js for
# the unit tests of the console page's script.
KORVAT_TEST_PACKAGES=(libgtest-dev libgmock-dev iproute2 util-linux procps xvfb xdotool
    dbus-daemon dbus-bin dbus-session-bus-common at-spi2-core python3-pyatspi x11-utils
    imagemagick appstream desktop-file-utils file libbenchmark-dev clang-14 libclang-rt-14-dev
    weston xwayland qt6-wayland jq python3-xlib clang-format tmux systemd man-db prometheus curl
    openssl apache2-utils chromium chromium-driver python3-selenium nodejs)
# The Prometheus console read in a real browser (its test, its screenshot and its benchmark):
# Debian's Prometheus serving it, Chromium driven through Selenium, and an agent over HTTPS.
KORVAT_CONSOLE_PACKAGES=(iproute2 util-linux prometheus curl openssl apache2-utils chromium
    chromium-driver python3-selenium)
# Further packages scripts/bench needs: Google Benchmark, the namespaces it measures in,
# Debian's node_exporter to measure korvat-scan's metrics server against, with openssl and
# htpasswd for their certificate and password hash and python3 for the clients that attack
# them, and the console's.
KORVAT_BENCH_PACKAGES=(libbenchmark-dev iproute2 util-linux procps prometheus-node-exporter
    openssl apache2-utils python3 "${KORVAT_CONSOLE_PACKAGES[@]}")
# Further packages scripts/demo and scripts/screenshot need: the lab's namespaces, and a virtual
# X display with the accessibility bus for when there is no display or for the screenshot.
KORVAT_DEMO_PACKAGES=(iproute2 util-linux xvfb dbus-daemon dbus-bin dbus-session-bus-common
    at-spi2-core python3-pyatspi x11-utils imagemagick)
# Further packages scripts/package needs: the Debian package tools CPack calls, and lintian.
KORVAT_PACKAGE_PACKAGES=(dpkg-dev file lintian)

# PACKAGE:UNIT for the packages above that bring a server of their own, which stays off.
KORVAT_NO_SERVICES=(prometheus:prometheus.service
    prometheus-node-exporter:prometheus-node-exporter.service)

korvat_missing_packages() {
    local p missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    echo "${missing[@]}"
}

korvat_ensure_packages() {
    local missing
    missing=$(korvat_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "korvat: these packages are missing: $missing" >&2
        echo "korvat: install them as root with: apt-get install $missing" >&2
        exit 1
    fi
    echo "korvat: installing $missing"
    export DEBIAN_FRONTEND=noninteractive
    # A package installed for its programs alone must not leave its server running on this
    # machine: Debian starts and enables prometheus.service as it installs, listening on every
    # address. Masked through the install, it cannot start; then it is left disabled.
    local entry quiet=()
    for entry in "${KORVAT_NO_SERVICES[@]}"; do
        [[ " $missing " == *" ${entry%%:*} "* ]] && quiet+=("${entry#*:}")
    done
    if [ "${#quiet[@]}" -gt 0 ] && command -v systemctl >/dev/null; then
        systemctl mask --quiet "${quiet[@]}"
    fi
    # Another apt (an upgrade at boot, say) may hold the lock for a while: wait, do not fail.
    apt-get -o DPkg::Lock::Timeout=300 update -qq
    # shellcheck disable=SC2086
    apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends $missing
    if [ "${#quiet[@]}" -gt 0 ] && command -v systemctl >/dev/null; then
        systemctl unmask --quiet "${quiet[@]}"
        systemctl disable --quiet --now "${quiet[@]}" 2>/dev/null || systemctl disable --quiet "${quiet[@]}"
        echo "korvat: installed for its programs only, not enabled or started: ${quiet[*]}"
    fi
}

# korvat_build DIR TYPE [CMAKE_ARGS...]: configures DIR as a TYPE build of korvat and builds it.
korvat_build() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$KORVAT_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

# korvat_debian_flags NAME: Debian's flags NAME (CPPFLAGS, CXXFLAGS, LDFLAGS) with all its
# hardening, as dpkg-buildpackage would give them, but for -g. They are asked for in the
# project's root, the folder they map source paths from, so that they are the same whichever
# folder a script is started from.
korvat_debian_flags() {
    (cd "$KORVAT_ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g \
        dpkg-buildflags --get "$1")
}

# korvat_package_build DIR: the release build that scripts/package makes the Debian packages
# from, with Debian's flags. Without -g: CPack strips the programs, so their debug information
# would only cost compile time. scripts/test builds it ahead of the documents' commands.
korvat_package_build() {
    korvat_build "$1" Release -DKORVAT_BUILD_TESTS=OFF -DKORVAT_BUILD_BENCHMARKS=OFF \
        -DCMAKE_CXX_FLAGS="$(korvat_debian_flags CPPFLAGS) $(korvat_debian_flags CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(korvat_debian_flags LDFLAGS)"
}

# korvat_sandboxed [--keep-display] CMD [ARGS...]: runs CMD in private network, mount and PID
# namespaces with only loopback up (scripts/lib/sandbox), so nothing it sends leaves the machine
# and nothing it starts outlives it: when this script is killed, even by SIGKILL, the namespaces
# go too, after CMD was asked to end with SIGTERM. --keep-display leaves the X display sockets of
# the machine in reach, for a window on your own desktop. Needs root, or user namespaces for a
# non-root user.
korvat_sandboxed() {
    # unshare dies with this shell, and then its sandbox gets SIGTERM; Ctrl+C reaches CMD
    # directly, as the terminal sends it to every process of the job.
    local isolate=(setpriv --pdeathsig KILL -- env --ignore-signal=INT
        unshare --net --mount --propagation private --pid --fork --mount-proc --kill-child=TERM)
    [ "$(id -u)" -eq 0 ] || isolate+=(--map-root-user)
    local options=() private_tmp status=0 child sandbox
    if [ "${1:-}" = --keep-display ]; then
        options+=(--keep-display)
        shift
    fi
    private_tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvat-sandbox.XXXXXX")
    "${isolate[@]}" -- env --default-signal=TERM "$KORVAT_ROOT/scripts/lib/sandbox" \
        "${options[@]}" "$private_tmp" "$@" &
    child=$!
    # SIGTERM goes to the sandbox itself, which passes it on to CMD and waits for it.
    # shellcheck disable=SC2064 # the ids are known now
    trap "sandbox=\$(pgrep -P $child); [ -n \"\$sandbox\" ] && kill -TERM \$sandbox" TERM
    trap ':' INT
    while kill -0 "$child" 2>/dev/null; do
        wait "$child" || true
    done
    wait "$child" || status=$?
    trap - TERM INT
    rmdir "$private_tmp" 2>/dev/null || true
    return "$status"
}
