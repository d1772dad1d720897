#!/usr/bin/env bash
# The proofs of the Windows build, run by `scripts/windows.sh --check` after it has built:
#  1. the tests under Wine, as ctest lists them in the Windows build (the ones that need a POSIX
#     system are left out by tests/CMakeLists.txt, each with why);
#  2. a smoke run on a private Xvfb: the installer run silently in a fresh Wine prefix, the
#     installed esptest.exe driven with xdotool (8 trials, a Japanese-named results file, the
#     details, the graph, printing to PDF, the file opened from the command line), its results
#     file compared byte for byte with the Linux program's after the same trials, and
#     esptest-analyze.exe against the Linux one. Screenshots go to docs/.
# Usage: scripts/windows-check.sh BUILD_DIR INSTALLER
set -euo pipefail
source "$(dirname "$0")/common.sh"

dir="$1"
installer="$2"
ensure_packages "${ESP_PACKAGES[@]}" "${ESP_TEST_PACKAGES[@]}" xclip x11-utils imagemagick \
    poppler-utils
# The Linux program the Windows one is compared with.
configure_and_build "$ROOT/build"

work=$(mktemp -d /tmp/esptest-windows.XXXXXX)
xvfb_pid=
app_pid=
small=
prefixes=()
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    local prefix
    for prefix in "${prefixes[@]}"; do WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null || true
    [ -n "$small" ] && umount "$small" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A private X server for Wine's windows; Xvfb picks a free display and tells which.
exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
say "Xvfb on $DISPLAY"

# ---- 1. The tests under Wine ----

# A drive on a small disk for the full-disk test: a 256 KiB tmpfs as drive S:.
tests_prefix="$dir/wineprefix"
prefixes+=("$tests_prefix")
"$dir/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
mkdir -p "$work/small"
if mount -t tmpfs -o size=256k esptest-small "$work/small" 2>/dev/null; then
    small="$work/small"
    ln -sfn "$small" "$tests_prefix/dosdevices/s:"
    export ESP_TEST_SMALL_FOLDER='S:/'
else
    say "tmpfs を mount できないので、ディスクがいっぱいのテストは飛ばします / cannot mount a tmpfs (not root?): the full-disk test is skipped"
fi

say "Wine で動かすテスト（ctest の一覧） / the tests run under Wine, as ctest lists them:"
(cd "$dir" && ctest -N | sed -n 's/^ *Test *#[0-9]*: /  /p' >&2)
(cd "$dir" && ctest --output-on-failure --timeout 600 --parallel "$(nproc)")

# ---- 2. The smoke run ----

prefix="$work/prefix"
prefixes+=("$prefix")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot --init >/dev/null 2>&1
wineserver -w
say "installer: /S"
wine "$installer" /S
wineserver -w
installed="$prefix/drive_c/Program Files/esptest"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ESP テスト.lnk"
for file in "$installed/esptest.exe" "$installed/esptest-analyze.exe" "$installed/qt.conf" \
    "$installed/plugins/platforms/qwindows.dll" "$installed/uninstall.exe" "$shortcut"; do
    [ -f "$file" ] || { say "not installed: $file"; exit 1; }
done
wine reg query 'HKLM\Software\Classes\Applications\esptest.exe\shell\open\command' /ve 2>/dev/null |
    grep -q 'esptest.exe" "%1"' || { say "no Open with entry"; exit 1; }
say "installed: $(ls "$installed" | tr '\n' ' ')"

seed=24
clock_at=2026-12-14T10:00:00
results=山田の記録.txt

# Waits for a visible window with this name and prints its id.
window_named() {
    local name="$1" w found=
    for _ in $(seq 200); do
        found=$(xdotool search --onlyvisible --name '.*' 2>/dev/null | while read -r w; do
            [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$name" ] && echo "$w"
        done | head -n1)
        [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || { say "no window named $name"; return 1; }
    printf '%s\n' "$found"
}

# Clicks at a point of a window's client area (dx, dy: where the client area starts in the
# window, which Wine may frame itself).
dx=0
dy=0
click() { xdotool mousemove --window "$1" $(($2 + dx)) $(($3 + dy)) click 1; }
# Types text through the clipboard, as an input method would hand it over.
paste() {
    printf '%s' "$1" | xclip -selection clipboard
    xdotool key ctrl+a ctrl+v
}

# drive SYSTEM RUN_FOLDER COMMAND...: plays the same session on either system.
drive() {
    local system="$1" run="$2"
    shift 2
    mkdir -p "$run"
    (cd "$run" && exec env ESP_RANDOM_SEED=$seed ESP_CLOCK_AT=$clock_at "$@") >"$run.log" 2>&1 &
    app_pid=$!
    local trial details graph dialog
    trial=$(window_named 試行数)
    sleep 1
    xdotool windowfocus --sync "$trial" 2>/dev/null || true
    # Each trial: Start and the guess arrive while the program is stopped, so it takes the guess
    # in the first cycle after Start, as on every run: with the seed, the targets repeat.
    for guess in o x o o x x o x; do
        kill -STOP "$app_pid"
        xdotool key alt+s "alt+$guess"
        kill -CONT "$app_pid"
        sleep 1.6
    done
    click "$trial" 404 320 # 偶然で出る率・超能力度
    sleep 0.3
    click "$trial" 276 89
    paste "よい感じ〜"
    click "$trial" 140 344
    paste "$results"
    sleep 0.5
    [ "$system" = windows ] && import -window root -crop "$(geometry "$trial")" "$ROOT/docs/windows-trial-window.png"
    click "$trial" 269 344 # 記録する
    details=$(window_named "")
    ...
}
