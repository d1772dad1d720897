#!/usr/bin/env bash
# Installs what is missing, builds the program (only it, in build-run/: the tests are test.sh's),
# and starts it in your home folder, as the desktop menu does, so that results files land there
# and not in the clone. Arguments are passed on; a relative name of an existing file or folder is
# made absolute first, so `scripts/run.sh 山田の記録.txt` still means the file beside you.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    say "画面（ディスプレイ）が見つかりません。デスクトップの端末から実行してください。"
    say "No display found (DISPLAY is not set). Run this from a terminal on your desktop."
    exit 1
fi

# Japanese input: Qt talks to ibus by itself, but to fcitx5 only through its plug-in.
input_packages=()
if [[ "${QT_IM_MODULE:-}${XMODIFIERS:-}${GTK_IM_MODULE:-}" == *fcitx* ]] ||
    pgrep -x fcitx5 >/dev/null 2>&1; then
    input_packages=(fcitx5-frontend-qt6)
fi

ensure_packages "${ESP_PACKAGES[@]}" "${input_packages[@]}"
# The program alone, in a folder of its own that test.sh never touches (and this never cleans
# test.sh's build/): no tests, no debug data, the Qt headers precompiled, and warnings shown but
# not fatal, so that the first window comes soon, whatever the compiler.
dir="$ROOT/build-run"
configure_build_dir "$dir" -DESP_BUILD_TESTS=OFF -DESP_BUILD_BENCH=OFF \
    -DESP_WARNINGS_AS_ERRORS=OFF -DESP_PRECOMPILED_HEADERS=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
build_targets "$dir" esptest

args=()
for arg in "$@"; do
    if [[ "$arg" != -* && "$arg" != /* && -e "$arg" ]]; then
        arg="$PWD/$arg"
    fi
    args+=("$arg")
done
cd "${HOME:?}"
exec "$dir/src/esptest" "${args[@]}"
