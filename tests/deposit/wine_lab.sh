#!/usr/bin/env bash
# A Windows station under Wine against real lab servers on this machine: scripts/lab-server.sh
# starts each on a free port of the loopback address, in a folder of this test's own, with a
# station role of its own, and the Windows programs of the build (through its wine-run.sh)
# deposit to it and read it back.
#  1. A paced station deposits; the server is stopped mid-run and the trials go on into the
#     journal; after the restart every row arrives, once, and esptest-analyze.exe --compare with
#     the journal exits 0. The password comes from PGPASSFILE.
#  2. A second run takes its password from %APPDATA%\postgresql\pgpass.conf, and the analyzer
#     reads the server through a service file (PGSERVICEFILE, service=NAME): the figures of each
#     run are those of its local journal.
#  3. A server that takes TLS only: sslmode=verify-full against its throwaway authority deposits;
#     another authority, or a host name the certificate does not name, is refused.
# Usage: wine_lab.sh WINE_RUN STATION_DRIVER.exe ESPTEST-ANALYZE.exe
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
wine_run="$1"
driver="$2"
analyze="$3"

work=$(mktemp -d /tmp/esptest-wine-lab.XXXXXX)
# The servers' own user must reach their folders inside.
chmod 0755 "$work"
servers=()
station_pid=
appdata_pgpass=
cleanup() {
    [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null
    local folder
    for folder in "${servers[@]}"; do
        bash "$root/scripts/lab-server.sh" stop "$folder" >/dev/null 2>&1 || true
    done
    [ -n "$appdata_pgpass" ] && rm -f "$appdata_pgpass"
    rm -rf "$work"
}
trap cleanup EXIT
[ -n "${WINE_LAB_KEEP:-}" ] && trap - EXIT

fail() {
    printf 'wine_lab: %s\n' "$*" >&2
    exit 1
}
# A Windows program that crashed (Wine reports it, whatever the exit status).
crashed() { grep -q -E 'Unhandled (exception|page fault)' "$@"; }
step() { printf '== %s\n' "$*" >&2; }

# A Linux path as the Windows programs see it (drive Z: is the root), with forward slashes, which
# Windows and libpq take as well.
windows_path() { printf 'Z:%s' "$1"; }
linux_path() {
    local path="${1//\\//}"
    printf '%s' "${path#[Zz]:}"
}
# The address with its files as Windows paths.
windows_address() { sed -E 's#(passfile|sslrootcert)=/#\1=Z:/#g' <<<"$1"; }
# The address without its password file: libpq looks in its own places.
without_passfile() { sed -E 's#passfile=[^&]*&?##; s#[?&]$##' <<<"$1"; }

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_server FOLDER [TLS]: a new server with a station of its own, "windows01". `start` prints
# the administrator's address, then the auditor's as its last line; `add-station` prints the
# station's as its last line. Kept in FOLDER.auditor and FOLDER.station.
start_server() {
    local folder="$1" tls="${2:-0}"
    for _ in 1 2 3; do
        if ESP_LAB_PORT=$(free_port) ESP_LAB_TLS=$tls bash "$root/scripts/lab-server.sh" start \
            "$folder" >"$folder.out" 2>"$folder.log"; then
            servers+=("$folder")
            tail -n 1 "$folder.out" >"$folder.auditor"
            bash "$root/scripts/lab-server.sh" add-station windows01 "$folder" 2>>"$folder.log" |
                tail -n 1 >"$folder.station"
            grep -q '^postgresql://windows01@' "$folder.station" ||
                { cat "$folder.log" >&2; fail "no station role"; }
            return 0
        fi
        rm -rf "$folder"
    done
    cat "$folder.log" >&2
    fail "the lab server did not start"
}
auditor_address() { cat "$1.auditor"; }
station_address() { cat "$1.station"; }

sql() { # FOLDER QUERY: one value, as the auditor, who reads every row
    psql -X -A -t -q -v ON_ERROR_STOP=1 -d "$(auditor_address "$1")" -c "$2"
}

# Rows of the journal: every line but the header.
journal_rows() { echo $(($(wc -l <"$1") - 1)); }

# station FOLDER ADDRESS TRIALS PAUSE_MS [ENV...]: starts station_driver.exe in the background,
# its journal in FOLDER; sets station_pid and, once it exists, journal (a Linux path).
station() {
    local folder="$1" address="$2" trials="$3" pause="$4" line
    shift 4
    mkdir -p "$folder"
    : >"$folder.out"
    env "$@" "$wine_run" "$driver" "$address" "$(windows_path "$folder")" "$trials" "$pause" \
        >"$folder.out" 2>"$folder.err" &
    station_pid=$!
    journal=
    for _ in $(seq 600); do
        line=$(sed -n 's/^journal //p' "$folder.out" | tr -d '\r')
        [ -n "$line" ] && break
        kill -0 "$station_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$line" ] || { cat "$folder.err" >&2; fail "the station wrote no journal"; }
    journal=$(linux_path "$line")
}
# Waits for the station to have deposited everything and to end.
station_done() {
    local folder="$1" status=0
    wait "$station_pid" || status=$?
    station_pid=
    [ "$status" -eq 0 ] && ! crashed "$folder.out" "$folder.err" ||
        { cat "$folder.err" >&2; fail "the station ended with $status"; }
}

# compare ADDRESS PATH...: esptest-analyze.exe --compare; prints its exit status.
compare() {
    local address="$1" status=0
    shift
    "$wine_run" "$analyze" --compare "$address" "$@" >"$work/compare.out" 2>&1 || status=$?
    ! crashed "$work/compare.out" || status=crashed
    printf '%s' "$status"
}

# ---- 1. The server stopped mid-run ----
step "a paced Windows station; its server stopped mid-run and started again"
plain="$work/plain"
start_server "$plain"
pgpass=$(sed -n 's#.*passfile=\([^&]*\).*#\1#p' <<<"$(station_address "$plain")")
[ -f "$pgpass" ] || fail "no password file in the station's address"
address=$(without_passfile "$(windows_address "$(station_address "$plain")")")
station "$work/station1" "$address" 300 20 PGPASSFILE="$(windows_path "$pgpass")"
journal1=$journal
for _ in $(seq 600); do
    [ "$(sql "$plain" "SELECT count(*) FROM esptest.journal_rows")" -ge 20 ] && break
    sleep 0.1
done
bash "$root/scripts/lab-server.sh" stop "$plain" >/dev/null 2>&1
stopped_at=$(journal_rows "$journal")
sleep 3
went_on=$(journal_rows "$journal")
kill -0 "$station_pid" 2>/dev/null || fail "the station ended while its server was down"
[ "$went_on" -gt "$stopped_at" ] || fail "no trial went on while the server was down"
printf 'journal rows when the server stopped: %s, three seconds later: %s\n' "$stopped_at" \
    "$went_on" >&2
bash "$root/scripts/lab-server.sh" start "$plain" >/dev/null 2>&1
station_done "$work/station1"
rows=$(journal_rows "$journal")
stored=$(sql "$plain" "SELECT count(*) || ' ' || count(DISTINCT position) || ' ' || max(position)
                       FROM esptest.journal_rows")
[ "$stored" = "$rows $rows $rows" ] ||
    fail "the server holds $stored (rows, distinct rows, last row), the journal $rows rows"
printf 'the server holds each of the %s rows once\n' "$rows" >&2
status=$(compare "$(windows_address "$(station_address "$plain")")" "$(windows_path "$journal")")
cat "$work/compare.out" >&2
[ "$status" = 0 ] || fail "--compare with the journal exited $status"

# ---- 2. libpq's Windows places ----
step "the password from %APPDATA%\\postgresql\\pgpass.conf; the analyzer through a service file"
appdata=$("$wine_run" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
appdata=$("$wine_run" winepath -u "$appdata" 2>/dev/null | tr -d '\r')
[ -d "$appdata" ] || fail "no %APPDATA% folder in the Wine prefix: $appdata"
mkdir -p "$appdata/postgresql"
appdata_pgpass="$appdata/postgresql/pgpass.conf"
[ ! -e "$appdata_pgpass" ] || fail "$appdata_pgpass exists already (another run of this test?)"
# The station's own line alone, as a station would be given it.
grep ':windows01:' "$pgpass" >"$appdata_pgpass"
station "$work/station2" "$address" 40 0
journal2=$journal
station_done "$work/station2"
rm -f "$appdata_pgpass"
appdata_pgpass=
port=$(cat "$plain/port")
user=$(sed -n 's#^postgresql://\([^@]*\)@.*#\1#p' <<<"$(station_address "$plain")")
printf '[lab]\nhost=127.0.0.1\nport=%s\ndbname=esptest\nuser=%s\npassfile=%s\n' "$port" "$user" \
    "$(windows_path "$pgpass")" >"$work/services.conf"
analyse() {
    "$wine_run" "$analyze" --format json "$@" 2>"$work/analyse.err" | tr -d '\r'
    ! crashed "$work/analyse.err"
}
PGSERVICEFILE=$(windows_path "$work/services.conf") analyse service=lab >"$work/server.json" ||
    { cat "$work/analyse.err" >&2; fail "esptest-analyze.exe service=lab failed"; }
analyse "$(windows_path "$journal1")" >"$work/run1.json"
analyse "$(windows_path "$journal2")" >"$work/run2.json"
# The server's runs are named after their start and id; their figures are the journals'.
python3 - "$work/server.json" "$work/run1.json" "$work/run2.json" <<'EOF'
import json, sys
server = [dict(f) for f in json.load(open(sys.argv[1]))["files"]]
for f in server:
    f.pop("file")
for path in sys.argv[2:]:
    local = json.load(open(path))["files"][0]
    local.pop("file")
    if local not in server:
        sys.exit("wine_lab: the server's figures lack those of " + path)
    server.remove(local)
if server:
    sys.exit("wine_lab: the server holds runs no journal has")
EOF
printf 'esptest-analyze.exe service=lab: the figures of both journals\n' >&2

# ---- 3. TLS ----
step "TLS only: sslmode=verify-full against the server's throwaway authority"
tls="$work/tls"
start_server "$tls" 1
address=$(windows_address "$(station_address "$tls")")
grep -q 'sslmode=verify-full' <<<"$address" || fail "the TLS server's address asks for no TLS"
station "$work/station3" "$address" 30 0
station_done "$work/station3"
status=$(compare "$address" "$(windows_path "$journal")")
[ "$status" = 0 ] || { cat "$work/compare.out" >&2; fail "--compare over TLS exited $status"; }
[ "$(sql "$tls" "SELECT count(*) FROM esptest.journal_rows")" = "$(journal_rows "$journal")" ] ||
    fail "the TLS server lacks rows"
printf 'deposited and compared over TLS (verify-full)\n' >&2
# Another authority, and a name the certificate does not hold: libpq refuses the server.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=another authority" \
    -keyout "$work/other.key" -out "$work/other.crt" 2>/dev/null
other=$(sed -E "s#sslrootcert=[^&]*#sslrootcert=$(windows_path "$work/other.crt")#" <<<"$address")
misnamed=$(sed -E 's#@127\.0\.0\.1:([0-9]+)/esptest\?#@wrong.example:\1/esptest?hostaddr=127.0.0.1\&#' \
    <<<"$address")
for refused in "$other" "$misnamed"; do
    status=$(compare "$refused" "$(windows_path "$journal")")
    [ "$status" = 1 ] || fail "a server not proven by its certificate was read ($status): $refused"
    grep -q '研究室のサーバーにつながりません' "$work/compare.out" ||
        { cat "$work/compare.out" >&2; fail "no Japanese reason for the refused certificate"; }
done
printf 'another authority and a wrong host name are refused\n' >&2
printf 'wine_lab: passed\n' >&2
