#!/usr/bin/env bash
# Takes the README's screenshots on a real X server (Xvfb): the trial window after a few trials,
# then the details window after saving them; prints the saved results file as iconv reads it.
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
    rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

work=$(mktemp -d)
(cd "$work" && exec env QT_QPA_PLATFORM=xcb "$ROOT/build/src/esptest") &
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
click 404 320                                # 偶然で出る率・超能力度
click 276 89; xdotool type --delay 60 "よい感じ"  # コメント
click 140 344; xdotool type --delay 60 "kekka.txt"
import -window "$wid" "$out/trial-window.png"
say "saved $out/trial-window.png"

# 記録する: the details window comes up. Its caption is empty, so find it by elimination.
click 228 344
details=
for _ in $(seq 50); do
    details=$(xdotool search --onlyvisible --name '.*' 2>/dev/null | while read -r w; do
        [ "$w" != "$wid" ] && xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 452' && echo "$w"
    done | head -n1)
    [ -n "$details" ] && break
    sleep 0.1
done
[ -n "$details" ] || { echo "the details window did not appear" >&2; exit 1; }
sleep 0.5
xdotool mousemove --window "$details" 240 64 click 1
xdotool type --delay 80 "山田太郎"
xdotool mousemove --window "$details" 240 110 click 1
xdotool type --delay 60 "1990/04/01"
sleep 0.3
import -window "$details" "$out/details-window.png"
say "saved $out/details-window.png"

xdotool mousemove --window "$details" 236 244 click 1 # 次
sleep 0.5
say "kekka.txt as iconv -f CP932 reads it (<CR> marks each carriage return):"
iconv -f CP932 -t UTF-8 "$work/kekka.txt" | sed "s/\r$/<CR>/"
