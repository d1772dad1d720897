#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# Japanese input: Qt talks to ibus by itself, but to fcitx5 only through its plug-in.
input_packages=()
if [[ "${QT_IM_MODULE:-}${XMODIFIERS:-}${GTK_IM_MODULE:-}" == *fcitx* ]] ||
    pgrep -x fcitx5 >/dev/null 2>&1; then
    input_packages=(fcitx5-frontend-qt6)
fi

ensure_packages "${ESP_PACKAGES[@]}" "${input_packages[@]}"
configure_and_build "$ROOT/build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    say "画面（ディスプレイ）が見つかりません。デスクトップの端末から実行してください。"
    say "No display found (DISPLAY is not set). Run this from a terminal on your desktop."
    exit 1
fi
exec "$ROOT/build/src/esptest" "$@"
