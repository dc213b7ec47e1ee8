# Shared by scripts/run and scripts/test: installs what is missing, builds.

PRAVIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages the build, the tests and the run command need.
PRAVIX_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
    qt6-translations-l10n
    libbenchmark-dev
    libqt6sql6-sqlite libqt6sql6-psql postgresql
    clang libclang-rt-14-dev
    xvfb xauth
    help2man
)

pravix_install_missing() {
    local missing=()
    local p
    for p in "${PRAVIX_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then
            sudo="sudo"
        else
            echo "Missing packages and not root: install ${missing[*]}" >&2
            return 1
        fi
    fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# pravix_build BUILD_DIR [extra cmake args...] [--target NAME...]
# Builds every target, or only the named ones.
pravix_build() {
    local dir=$1
    shift
    local args=() targets=()
    while [ $# -gt 0 ]; do
        if [ "$1" = --target ]; then
            targets+=(--target "$2")
            shift 2
        else
            args+=("$1")
            shift
        fi
    done
    cmake -S "$PRAVIX_ROOT" -B "$dir" -G Ninja "${args[@]}"
    cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}
