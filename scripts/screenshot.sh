#!/usr/bin/env bash
# Takes the screenshots in docs/ on a real X server (Xvfb, 1600 × 1000) under a window manager
# (openbox), at scale factors 1 and 2: a few trials in the trial window, the details window after
# saving them, the graph window after 次, and `esptest FILE`; at scale 1 also the graph window's
# printout (saved as a PDF, as there is no printer here). Windows are taken with their frames, so
# the program's icon shows in each title bar; the whole screen is taken too, to show that every
# window is on it. Prints the saved results file as iconv reads it.
# Usage: scripts/screenshot.sh [output folder]   (default: docs/)
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${ESP_PACKAGES[@]}" xvfb xauth x11-utils xdotool xclip imagemagick poppler-utils \
    openbox
configure_and_build "$ROOT/build"
out="${1:-$ROOT/docs}"
mkdir -p "$out"

# A free display: another X server may run beside this one. A run that was killed leaves its
# lock behind, and Xvfb would then refuse the display.
display=
for n in $(seq 97 160); do
    if [ -e "/tmp/.X$n-lock" ] && ! kill -0 "$(tr -d ' ' <"/tmp/.X$n-lock")" 2>/dev/null; then
        rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    fi
    [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1600x1000x24 -dpi 96 -nolisten tcp &
xvfb_pid=$!
wm_pid=
app_pid=
work=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    # Waited for, so that the next run finds the display free.
    wait 2>/dev/null || true
    if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# The window manager frames the windows (title bar, icon, borders) and places them where they ask.
HOME="$(mktemp -d)" openbox &
wm_pid=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

work=$(mktemp -d)
scale=1

# The program's visible window of this name and client width (in screen pixels), or nothing.
# Only the program's own windows are looked at (not the window manager's frames), each by its
# name and size: searching by name alone can die with BadWindow while windows come and go. An
# empty name matches any (the details window has no caption of its own).
find_window() {
    local name="$1" width="$2" w
    for w in $(xdotool search --onlyvisible --class esptest 2>/dev/null); do
        { [ -z "$name" ] || [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$name" ]; } &&
            xwininfo -id "$w" 2>/dev/null | grep -q "Width: $width\$" && { echo "$w"; return; }
    done
}
wait_window() {
    local w=
    for _ in $(seq 100); do
        w=$(find_window "$1" "$2")
        [ -n "$w" ] && break
        sleep 0.1
    done
    [ -n "$w" ] || { echo "the window \"$1\" did not appear" >&2; exit 1; }
    echo "$w"
}
# Clicks at a point of a window given in the form's own pixels (at scale 1), and lets the
# window manager and the program take it in.
click() {
    xdotool mousemove --window "$1" $(($2 * scale)) $(($3 * scale)) click 1
    sleep 0.2
}
# Japanese text arrives through the clipboard, as from an input method: typed key by key, the
# first character of each word can be lost while the X keyboard map is changed for it.
paste() {
    printf '%s' "$1" | xclip -selection clipboard
    xdotool key ctrl+v
    sleep 0.2
}
# The window with its frame, title bar and icon included.
shot() { import -frame -window "$1" "$2"; say "saved $2"; }
# The whole screen: at scale 1 cut to the windows on it, at scale 2 all of it, edges included.
screen() {
    if [ "$scale" = 1 ]; then
        import -window root png:- | convert - -trim +repage "$1"
    else
        import -window root "$1"
    fi
    say "saved $1"
}
start_program() {
    (cd "$work" && exec env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" "$ROOT/build/src/esptest" "$@") &
    app_pid=$!
}
stop_program() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}
# Painted once the plot surface (white, at 185,136) shows boxes of the walk's colour.
plot_shows() {
    local window="$1" colour="$2"
    import -window "$window" png:- 2>/dev/null |
        convert - -crop $((385 * scale))x$((257 * scale))+$((185 * scale))+$((136 * scale)) +repage \
            -fill black +opaque "$colour" -fill white -opaque "$colour" \
            -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}
wait_plot() {
    for _ in $(seq 50); do
        [ "$(plot_shows "$1" "$2")" -gt 0 ] && return
        sleep 0.1
    done
    echo "the graph window shows no plot" >&2
    exit 1
}

# A session as a subject runs it, ending in the graph window after 次. $1: suffix of the names.
session() {
    local suffix="$1"
    rm -f "$work/kekka.txt" "$work/kekka.pdf"
    start_program
    local trial
    trial=$(wait_window 試行数 $((465 * scale)))
    sleep 1
    # A few trials: "Start", wait, then "○" or "×".
    for guess in circle cross circle circle cross; do
        click "$trial" 405 231
        sleep 0.4
        if [ "$guess" = circle ]; then click "$trial" 428 264; else click "$trial" 380 264; fi
        sleep 1.4
    done
    click "$trial" 404 320                                # 偶然で出る率・超能力度
    click "$trial" 276 89; paste "よい感じ" # コメント
    click "$trial" 140 344; xdotool type --delay 60 "kekka.txt"
    sleep 0.3
    shot "$trial" "$out/trial-window$suffix.png"

    # 記録する: the details window comes up. Its caption is empty.
    click "$trial" 269 344
    local details
    details=$(wait_window "" $((452 * scale)))
    sleep 0.5
    click "$details" 240 64
    paste "山田太郎"
    click "$details" 240 110
    xdotool type --delay 60 "1990/04/01"
    sleep 0.3
    shot "$details" "$out/details-window$suffix.png"

    click "$details" 236 244 # 次
    graph=$(wait_window 印刷 $((595 * scale)))
    wait_plot "$graph" '#FF0000'
    sleep 0.3
    shot "$graph" "$out/graph-window$suffix.png"
    screen "$out/screen$suffix.png"
}

# `esptest FILE`: the trial window and, beside it or as far from it as the screen allows, the
# graph window with the file.
open_file() {
    local suffix="$1"
    start_program kekka.txt
    graph=$(wait_window 印刷 $((595 * scale)))
    wait_window 試行数 $((465 * scale)) >/dev/null
    wait_plot "$graph" '#0000FF'
    sleep 0.5
    screen "$out/open-file$suffix.png"
    stop_program
}

scale=1
session ""
say "kekka.txt as iconv -f CP932 reads it (<CR> marks each carriage return):"
iconv -f CP932 -t UTF-8 "$work/kekka.txt" | sed "s/\r$/<CR>/"

# 印刷: with no printer the program offers to save the page as a PDF, named kekka.pdf in the
# folder it runs in; its file name box has the focus, so Return saves.
click "$graph" 72 364
dialog=
for _ in $(seq 50); do
    dialog=$(xdotool search --onlyvisible --class esptest 2>/dev/null | while read -r w; do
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
stop_program
open_file ""

scale=2
session "-scale2"
stop_program
open_file "-scale2"
