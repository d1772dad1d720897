#!/usr/bin/env bash
# Takes the README's screenshots on a real X server (Xvfb): the trial window after a few trials,
# the details window after saving them, then the graph window and its printout (saved as a PDF,
# as there is no printer here); prints the saved results file as iconv reads it.
# Usage: scripts/screenshot.sh [output folder]   (default: docs/)
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${ESP_PACKAGES[@]}" xvfb xauth x11-utils xdotool imagemagick poppler-utils
configure_and_build "$ROOT/build"
out="${1:-$ROOT/docs}"
mkdir -p "$out"

display=:97
# A run that was killed leaves its lock behind, and Xvfb then refuses the display.
if [ -e /tmp/.X97-lock ] && ! kill -0 "$(tr -d ' ' </tmp/.X97-lock)" 2>/dev/null; then
    rm -f /tmp/.X97-lock /tmp/.X11-unix/X97
fi
Xvfb "$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp &
xvfb_pid=$!
app_pid=
work=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    # Waited for, so that the next run finds the display free.
    wait 2>/dev/null || true
    if [ -n "$work" ]; then rm -rf "$work"; fi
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
click 269 344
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

# The graph window "印刷" comes up after 次. Searching by name alone can die with BadWindow while
# windows come and go, so every visible window is checked by its name and size instead.
graph=
for _ in $(seq 50); do
    graph=$(xdotool search --onlyvisible --name '.*' 2>/dev/null | while read -r w; do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = 印刷 ] &&
            xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 595' && echo "$w"
    done | head -n1)
    [ -n "$graph" ] && break
    sleep 0.1
done
[ -n "$graph" ] || { echo "the graph window did not appear" >&2; exit 1; }

# Painted once the plot surface (white, at 185,136) shows the red boxes of the walk.
red_in_plot() {
    import -window "$graph" png:- 2>/dev/null |
        convert - -crop 385x257+185+136 +repage -fill black +opaque '#FF0000' \
            -fill white -opaque '#FF0000' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}
for _ in $(seq 50); do
    [ "$(red_in_plot)" -gt 0 ] && break
    sleep 0.1
done
[ "$(red_in_plot)" -gt 0 ] || { echo "the graph window shows no plot" >&2; exit 1; }
sleep 0.3
import -window "$graph" "$out/graph-window.png"
say "saved $out/graph-window.png"

# 印刷: with no printer the program offers to save the page as a PDF, named kekka.pdf in the
# folder it runs in; its file name box has the focus, so Return saves.
xdotool mousemove --window "$graph" 72 364 click 1
dialog=
for _ in $(seq 50); do
    dialog=$(xdotool search --onlyvisible --name '.*' 2>/dev/null | while read -r w; do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "プリンターがありません。PDF ファイルに保存します" ] &&
            echo "$w"
    done | head -n1)
    [ -n "$dialog" ] && break
    sleep 0.1
done
[ -n "$dialog" ] || { echo "the save-as-PDF dialog did not appear" >&2; exit 1; }
sleep 0.5
xdotool mousemove --window "$dialog" 20 20 key Return
for _ in $(seq 100); do [ -s "$work/kekka.pdf" ] && break; sleep 0.1; done
[ -s "$work/kekka.pdf" ] || { echo "kekka.pdf was not saved" >&2; exit 1; }
# A4 at 85 dpi is about 700 pixels wide; a thin grey edge shows where the white paper ends.
pdftoppm -png -r 85 -f 1 -l 1 -singlefile "$work/kekka.pdf" "$work/page"
convert "$work/page.png" -bordercolor '#A0A0A0' -border 1 "$out/graph-printout.png"
say "saved $out/graph-printout.png"
