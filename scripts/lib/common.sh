# Shared by scripts/run and scripts/test: installs what is missing, builds.

PRAVIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages the build, the tests and the run command need.
PRAVIX_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
    qt6-translations-l10n
    libbenchmark-dev
    libqt6sql6-sqlite libqt6sql6-psql postgresql libsqlite3-dev sqlite3
    clang libclang-rt-14-dev
    xvfb xauth
    qt6-httpserver-dev qt6-websockets-dev libsodium-dev
    chromium chromium-driver python3-selenium
    help2man
    ccache
)

# The compiler cache, when there is one (PRAVIX_CCACHE=0 turns it off). It
# lives outside the clone, so a second run of the tests on the same machine
# compiles only what changed; paths under the clone are hashed relative to it.
pravix_ccache_flags() {
    if [ "${PRAVIX_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
        echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    fi
}
export CCACHE_BASEDIR="$PRAVIX_ROOT"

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
    pravix_apt_install "${missing[@]}"
}

# pravix_apt_install PACKAGE... installs with apt-get, through sudo when not root.
pravix_apt_install() {
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then
            sudo="sudo"
        else
            echo "Missing packages and not root: install $*" >&2
            return 1
        fi
    fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$@"
}

# Japanese fonts Debian offers, the first one the archive has is installed.
PRAVIX_JAPANESE_FONTS=(fonts-noto-cjk fonts-ipafont-gothic)

# True when fontconfig knows a font with Japanese glyphs.
pravix_has_japanese_font() {
    if command -v fc-list >/dev/null; then
        [ -n "$(fc-list :lang=ja family 2>/dev/null | head -n 1)" ]
        return
    fi
    local p
    for p in "${PRAVIX_JAPANESE_FONTS[@]}" fonts-noto-cjk-extra fonts-ipafont fonts-vlgothic fonts-takao-gothic; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && return 0
    done
    return 1
}

# Japanese is the interface's default language: without a font for it every
# text shows as boxes. Installs one when there is none.
pravix_install_japanese_font() {
    pravix_has_japanese_font && return 0
    local p
    for p in "${PRAVIX_JAPANESE_FONTS[@]}"; do
        echo "No Japanese font found; installing $p"
        if pravix_apt_install "$p" fontconfig; then
            return 0
        fi
    done
    echo "No Japanese font found and none of ${PRAVIX_JAPANESE_FONTS[*]} can be installed:" \
        "Japanese texts will show as boxes (use -e for English)." >&2
    return 0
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
    cmake -S "$PRAVIX_ROOT" -B "$dir" -G Ninja $(pravix_ccache_flags) "${args[@]}"
    cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}
