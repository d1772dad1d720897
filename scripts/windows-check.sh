#!/usr/bin/env bash
# The proofs of the Windows build, run by `scripts/windows.sh --check` after it has built:
#  1. the tests under Wine, as ctest lists them in the Windows build (the ones that need a POSIX
#     system are left out by tests/CMakeLists.txt, each with why);
#  2. a smoke run on a private Xvfb: the installer run silently in a fresh Wine prefix, the
#     installed esptest.exe driven with xdotool (8 trials, a Japanese-named results file, the
#     details, the graph, printing to PDF, the file opened from the command line), its results
#     file compared byte for byte with the Linux program's after the same trials, and
#     esptest-analyze.exe against the Linux one. The installed program deposits its trials to a
#     lab server on this machine (TLS, verify-full), as a Windows station is set up: the password
#     and the server's authority in %APPDATA%\postgresql; esptest-analyze.exe --compare with its
#     journal must agree, and esptest-analyze.exe of the server must give the Linux figures.
#     Screenshots go to docs/.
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
lab=
prefixes=()
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$lab" ] && bash "$ROOT/scripts/lab-server.sh" stop "$lab" >/dev/null 2>&1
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
# A crash prints its report and ends the program, rather than waiting behind a dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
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

# The lab server the Windows station deposits to: TLS only, on a free port, with a station role
# of its own. The station is set up as a lab would set up one: its password line in
# %APPDATA%\postgresql\pgpass.conf, the server's authority in %APPDATA%\postgresql\root.crt
# (libpq's default places on Windows), and an address that names neither. `start` prints the
# administrator's address, then the auditor's as its last line; `add-station` the station's.
lab="$work/lab"
mkdir -p "$lab"
chmod 0755 "$work"
for _ in 1 2 3; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    if ESP_LAB_PORT=$port ESP_LAB_TLS=1 bash "$ROOT/scripts/lab-server.sh" start "$lab" \
        >"$work/lab.out" 2>"$work/lab.log"; then
        break
    fi
    rm -rf "$lab" && mkdir -p "$lab"
done
[ -s "$work/lab.out" ] || { cat "$work/lab.log" >&2; say "the lab server did not start"; exit 1; }
lab_auditor=$(tail -n 1 "$work/lab.out")
lab_station=$(bash "$ROOT/scripts/lab-server.sh" add-station windows01 "$lab" 2>>"$work/lab.log" |
    tail -n 1)
[[ "$lab_station" == postgresql://windows01@* ]] ||
    { cat "$work/lab.log" >&2; say "no station role on the lab server"; exit 1; }
appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
appdata=$(wine winepath -u "$appdata" 2>/dev/null | tr -d '\r')
mkdir -p "$appdata/postgresql"
grep ':windows01:' "$lab/pgpass" >"$appdata/postgresql/pgpass.conf"
cp "$lab/root.crt" "$appdata/postgresql/root.crt"
station_address="$(sed -E 's#\?.*##' <<<"$lab_station")?sslmode=verify-full"
say "lab server: $lab_station; the Windows station deposits to $station_address"
# Rows the server holds, as its auditor sees them.
lab_rows() {
    psql -X -A -t -q -d "$lab_auditor" -c 'SELECT count(*) FROM esptest.journal_rows'
}
windows_journal() { ls "$prefix"/drive_c/users/*/AppData/Local/esptest/trials-*.csv 2>/dev/null | head -n1; }

# Waits up to 30 s for a visible window that the test "$@" WINDOW accepts and prints its id.
# Searching by name alone can die with BadWindow while windows come and go, so every visible
# window is asked in turn.
first_window() {
    local w found=
    for _ in $(seq 300); do
        found=$(xdotool search --onlyvisible --name '.*' 2>/dev/null | while read -r w; do
            "$@" "$w" && echo "$w"
        done | head -n1)
        [ -n "$found" ] && { printf '%s\n' "$found"; return 0; }
        sleep 0.1
    done
    return 1
}
is_named() { # NAME WINDOW
    [ "$(xdotool getwindowname "$2" 2>/dev/null)" = "$1" ] &&
        xwininfo -id "$2" 2>/dev/null | grep -q 'Map State: IsViewable'
}
is_sized_besides() { # WIDTH OTHER... WINDOW: that width, and none of the others
    local width="$1" w="${*: -1}"
    case " ${*:2:$#-2} " in *" $w "*) return 1 ;; esac
    xwininfo -id "$w" 2>/dev/null | grep -q "Width: $width\$"
}
window_named() {
    first_window is_named "$1" || { say "no window named 「$1」 appeared"; return 1; }
}
# The window of the given size that is not one of the others named.
window_sized() {
    first_window is_sized_besides "$@" || { say "no window $1 pixels wide appeared"; return 1; }
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Types text through the clipboard, as an input method hands it over: the box's text is
# replaced by it.
paste() {
    printf '%s' "$1" | xclip -selection clipboard -i
    sleep 0.2
    xdotool key ctrl+a ctrl+v
    sleep 0.2
}
shot() { import -window "$1" "$2" 2>/dev/null; }

# play SYSTEM RUN_FOLDER COMMAND...: the same session on either system, in RUN_FOLDER.
play() {
    local system="$1" run="$2" trial details graph dialog guess
    shift 2
    mkdir -p "$run"
    (cd "$run" && exec env ESP_RANDOM_SEED=$seed ESP_CLOCK_AT=$clock_at "$@") >"$run.log" 2>&1 &
    app_pid=$!
    trial=$(window_named 試行数)
    sleep 1
    xdotool windowfocus --sync "$trial" 2>/dev/null || true
    # Start and the guess arrive while the program is stopped, so it takes the guess in the
    # cycle right after Start, on every run alike; with the seed, the targets repeat too.
    for guess in o x o o x x o x; do
        kill -STOP "$app_pid"
        xdotool key alt+s "alt+$guess"
        kill -CONT "$app_pid"
        sleep 1.6
    done
    click "$trial" 404 320 # 偶然で出る率・超能力度
    sleep 0.3
    click "$trial" 276 89 # コメント
    paste "よい感じ〜"
    click "$trial" 140 344 # 記録するファイル名
    paste "$results"
    sleep 0.5
    [ "$system" = windows ] && shot "$trial" "$ROOT/docs/windows-trial-window.png"
    click "$trial" 269 344 # 記録する
    details=$(window_sized 452 "$trial")
    sleep 0.5
    click "$details" 240 64
    paste "山田太郎"
    click "$details" 240 110
    paste "1990/04/01"
    sleep 0.3
    [ "$system" = windows ] && shot "$details" "$ROOT/docs/windows-details-window.png"
    click "$details" 236 244 # 次
    graph=$(window_named 印刷)
    sleep 1.5
    [ "$system" = windows ] && shot "$graph" "$ROOT/docs/windows-graph-window.png"
    # 印刷: no printer here, so the page is offered as a PDF named after the results file.
    click "$graph" 72 364
    dialog=$(window_named "プリンターがありません。PDF ファイルに保存します")
    sleep 0.5
    xdotool mousemove --window "$dialog" 20 20 key Return
    for _ in $(seq 100); do [ -s "$run/${results%.txt}.pdf" ] && break; sleep 0.1; done
    [ -s "$run/${results%.txt}.pdf" ] || { say "$system: the printout was not saved as a PDF"; return 1; }
    sleep 0.5
    if [ "$system" = windows ]; then
        # Every row of the journal (header aside) on the server before the program is ended.
        local journal rows=
        for _ in $(seq 300); do
            journal=$(windows_journal)
            [ -n "$journal" ] && rows=$(($(wc -l <"$journal") - 1))
            [ -n "$rows" ] && [ "$(lab_rows)" = "$rows" ] && break
            sleep 0.1
        done
        [ -n "$rows" ] && [ "$(lab_rows)" = "$rows" ] ||
            { say "windows: the server holds $(lab_rows) rows, the journal ${rows:-no} rows"; return 1; }
        say "windows: the server holds all $rows rows of the journal"
    fi
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

say "smoke run: the installed esptest.exe under Wine"
play windows "$work/windows" wine "C:\\Program Files\\esptest\\esptest.exe" --deposit \
    "$station_address"
say "smoke run: the Linux esptest, same session"
play linux "$work/linux" env QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/linux/data" \
    "$ROOT/build/src/esptest"

say "$results as iconv -f CP932 reads it (<CR> marks each carriage return):"
iconv -f CP932 -t UTF-8 "$work/windows/$results" | sed "s/\r$/<CR>/" >&2
if ! cmp "$work/windows/$results" "$work/linux/$results"; then
    say "the Windows results file differs from the Linux one:"
    diff <(iconv -f CP932 -t UTF-8 "$work/linux/$results") \
        <(iconv -f CP932 -t UTF-8 "$work/windows/$results") >&2 || true
    exit 1
fi
say "the results file is byte for byte the Linux one"
journal=$(windows_journal)
[ -s "$journal" ] || { say "no trial journal in %LOCALAPPDATA%\\esptest"; exit 1; }
cp "$journal" "$work/windows/journal.csv"
# The journals agree but for the measured milliseconds, which are the machine's own.
if ! cmp <(cut -d, -f1-7 "$journal") \
    <(cut -d, -f1-7 "$(ls "$work"/linux/data/esptest/trials-*.csv | head -n1)"); then
    say "the Windows journal's trials differ from the Linux one's"
    exit 1
fi
pdftoppm -png -r 40 -f 1 -l 1 -singlefile "$work/windows/${results%.txt}.pdf" "$work/printout"
say "printed to PDF through the save dialog: ${results%.txt}.pdf"

# The results file from the command line, as "Open with" runs it.
(cd "$work/windows" && exec wine "C:\\Program Files\\esptest\\esptest.exe" "$results") \
    >"$work/open.log" 2>&1 &
app_pid=$!
graph=$(window_named 印刷)
sleep 1.5
shot "$graph" "$ROOT/docs/windows-open-file.png"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=
say "esptest.exe $results showed the file in the graph window"

# The analyzer on the same files gives the same figures on both systems. The figures are the
# same doubles but for the last bit of some (the two C libraries' pow and log under Boost.Math
# differ there: 4 hits of 8 give a Clopper-Pearson bound of 0.15701277048705795 on Linux and
# ...797 on Windows), so the JSON is compared to twelve significant digits, every other value
# exactly; the printed table, rounded as people read it, line for line. A run read from a server
# goes through a temporary folder, whose name each analysis chooses anew: only the file's own
# name is compared.
same_figures() { # LINUX.json WINDOWS.json
    python3 - "$@" <<'EOF'
import json, math, os, sys

def same(a, b, where):
    if isinstance(a, float) or isinstance(b, float):
        if isinstance(a, (int, float)) and isinstance(b, (int, float)) and \
                math.isclose(a, b, rel_tol=1e-12, abs_tol=0.0):
            return True
    elif isinstance(a, dict) and isinstance(b, dict):
        if a.keys() != b.keys():
            print(f"{where}: keys {sorted(a)} / {sorted(b)}", file=sys.stderr)
            return False
        return all(same(a[k], b[k], f"{where}.{k}") for k in a)
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            print(f"{where}: {len(a)} / {len(b)} entries", file=sys.stderr)
            return False
        return all(same(x, y, f"{where}[{i}]") for i, (x, y) in enumerate(zip(a, b)))
    elif a == b:
        return True
    print(f"{where}: {a!r} (Linux) / {b!r} (Windows)", file=sys.stderr)
    return False

def load(path):
    data = json.load(open(path, encoding="utf-8"))
    for entry in data.get("files", []):
        entry["file"] = os.path.basename(entry["file"].replace("\\", "/"))
    return data

sys.exit(0 if same(load(sys.argv[1]), load(sys.argv[2]), "json") else 1)
EOF
}
analyze_windows() { (cd "$work/windows" && wine "C:\\Program Files\\esptest\\esptest-analyze.exe" "$@"); }
analyze_linux() { (cd "$work/windows" && "$ROOT/build/src/analyze/esptest-analyze" "$@"); }
analyze_windows --format json "$results" journal.csv >"$work/windows.json"
analyze_linux --format json "$results" journal.csv >"$work/linux.json"
same_figures "$work/linux.json" "$work/windows.json" ||
    { say "esptest-analyze.exe gives other figures (above)"; exit 1; }
# The table ends its lines with CR LF on Windows.
analyze_windows "$results" journal.csv | tr -d '\r' >"$work/windows.txt"
analyze_linux "$results" journal.csv >"$work/linux.txt"
cmp "$work/windows.txt" "$work/linux.txt" ||
    { say "esptest-analyze.exe prints another table:"; diff "$work/linux.txt" "$work/windows.txt" >&2; exit 1; }
analyze_windows --report 報告.pdf "$results" journal.csv >/dev/null
pdftoppm -png -r 40 -f 1 -l 1 -singlefile "$work/windows/報告.pdf" "$work/report"
say "esptest-analyze.exe: the Linux figures and table, and a report PDF"

# The lab server holds the station's journal as it is here, and its auditor reads the Linux
# figures on both systems.
analyze_windows --compare "$station_address" journal.csv >&2 ||
    { say "esptest-analyze.exe --compare: the server and the journal differ"; exit 1; }
say "esptest-analyze.exe --compare: the server holds the journal as it is"
# The auditor's address, its files as Windows paths (drive Z: is the root) for the Windows one.
analyze_windows --format json "$(sed -E 's#(passfile|sslrootcert)=/#\1=Z:/#g' <<<"$lab_auditor")" \
    >"$work/windows-server.json"
analyze_linux --format json "$lab_auditor" >"$work/linux-server.json"
grep -q '"trials": 8' "$work/windows-server.json" ||
    { cat "$work/windows-server.json" >&2; say "the server's run is not the 8 trials played"; exit 1; }
same_figures "$work/linux-server.json" "$work/windows-server.json" ||
    { say "esptest-analyze.exe of the server gives other figures (above)"; exit 1; }
say "esptest-analyze.exe of the lab server's auditor: the Linux figures"

# Removed again by its uninstaller.
wine "$prefix/drive_c/Program Files/esptest/uninstall.exe" /S
wineserver -w
for _ in $(seq 100); do [ -e "$installed" ] || break; sleep 0.1; done
if [ -e "$installed" ] || [ -e "$shortcut" ]; then
    say "the uninstaller left the program or its Start-menu entry"
    exit 1
fi
say "uninstall.exe /S removed the program and its Start-menu entry"
say "windows check: passed"
