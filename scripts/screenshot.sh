#!/usr/bin/env bash
# Takes the README's screenshots on a real X server (Xvfb): the trial window after a few trials.
# Usage: scripts/screenshot.sh [output folder]   (default: docs/)
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${ESP_PACKAGES[@]}" xvfb xauth x11-utils xdotool imagemagick
configure_and_build "$ROOT/build"
out="${1:-$ROOT/docs}"
mkdir -p "$out"

display=:97
Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp &
xvfb_pid=$!
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb "$ROOT/build/src/esptest" &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --name '試行数' | head -n1)
sleep 1

# A few trials as a subject would run them: "Start", wait, then "○" or "×".
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
start=(405 231); circle=(428 264); cross=(380 264)
for guess in circle cross circle circle cross; do
    click "${start[@]}"
    sleep 0.4
    if [ "$guess" = circle ]; then click "${circle[@]}"; else click "${cross[@]}"; fi
    sleep 1.4
done
import -window "$wid" "$out/trial-window.png"
say "saved $out/trial-window.png"
