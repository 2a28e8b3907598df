# Shared by the scripts: where the project is, and installing what a step needs.
KORVAT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Packages needed to build and start korvat.
KORVAT_RUN_PACKAGES=(cmake g++ make qt6-base-dev fonts-liberation)
# Further packages the test suite needs: GoogleTest, network namespaces, a virtual X display
# and the accessibility bus for reading the window as a screen reader would.
KORVAT_TEST_PACKAGES=(libgtest-dev libgmock-dev iproute2 util-linux procps xvfb xauth xdotool
    dbus-x11 at-spi2-core python3-pyatspi libbenchmark-dev)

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
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
}

korvat_build() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$KORVAT_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}
