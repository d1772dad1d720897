#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${ESP_PACKAGES[@]}"
configure_and_build "$ROOT/build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    say "画面（ディスプレイ）が見つかりません。デスクトップの端末から実行してください。"
    say "No display found (DISPLAY is not set). Run this from a terminal on your desktop."
    exit 1
fi
exec "$ROOT/build/src/esptest" "$@"
