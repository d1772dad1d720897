# Shared set-up for run.sh, test.sh and the other scripts: install what is missing, then
# configure and build. Sourced, not run.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the program and its tests need.
ESP_PACKAGES=(
    g++ cmake ninja-build
    qt6-base-dev qt6-qpa-plugins libgl-dev qt6-translations-l10n
    fonts-ipafont-gothic
    libboost-math-dev libpq-dev libssl-dev nlohmann-json3-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
)

# What the desktop test needs besides: a private X server, X input events, and libxcb to close
# windows as a window manager would; shared-mime-info's database tool for the file type test. The
# lab server's tests start PostgreSQL servers of their own (scripts/lab-server.sh).
ESP_TEST_PACKAGES=(xvfb xdotool libxcb1-dev shared-mime-info postgresql)

# What scripts/package.sh needs to build the Debian package and check it: dpkg-shlibdeps (with
# file, which CPack uses to find the programs) for the Depends, the three validators, and for
# --check the file type database and xdg-mime with the lookup it uses outside a desktop.
ESP_PACKAGE_TOOLS=(dpkg-dev file desktop-file-utils appstream lintian
    shared-mime-info xdg-utils libfile-mimeinfo-perl)

say() { printf '%s\n' "$*" >&2; }

# Installs each listed package that dpkg does not report as installed.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            say "必要なパッケージがありません / missing packages: ${missing[*]}"
            say "root で apt-get install してください / install them as root with apt-get."
            return 1
        fi
    fi
    say "パッケージを入れます / installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q >&2 || return 1
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2 || return 1
}

# configure_and_build BUILD_DIR [extra cmake args...]   (ESP_JOBS caps the parallel jobs)
configure_and_build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${ESP_BUILD_TYPE:-RelWithDebInfo}" "$@" >&2 || return 1
    cmake --build "$dir" --parallel "${ESP_JOBS:-$(nproc)}" >&2 || return 1
}
