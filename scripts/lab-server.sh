#!/usr/bin/env bash
# A lab server to deposit trials on: PostgreSQL from Debian's packages, in a folder of its own,
# listening on a Unix socket in that folder and on the loopback address only. Run as root, the
# server itself runs as an unprivileged system user.
#
# Usage: scripts/lab-server.sh start [FOLDER]
#        scripts/lab-server.sh add-station NAME [FOLDER]
#        scripts/lab-server.sh retire-station NAME [FOLDER]
#        scripts/lab-server.sh psql [FOLDER] [-- PSQL_ARGUMENTS...]
#        scripts/lab-server.sh stop [FOLDER]
#   FOLDER        where the server keeps everything (default $ESP_LAB_DIR, else build/lab-server)
#   ESP_LAB_PORT  TCP port on 127.0.0.1 (default 55432); kept in the folder once the server is
#                 made, and taken again by a start that finishes a folder whose first start failed
#   ESP_LAB_USER  as root: the system user the server runs as (default postgres, else nobody)
#   ESP_LAB_TLS=1 at the first start: TLS only, with a certificate for localhost and 127.0.0.1
#                 signed by a throwaway authority (FOLDER/root.crt); the addresses then ask libpq
#                 for sslmode=verify-full
#   ESP_LAB_MAX_CONNECTIONS  at the first start: the server's max_connections (default 200)
#
# `start` makes the database "esptest" with the deposit tables and their roles
# (src/deposit/schema.sql, applied at every start as the server's superuser, so an older folder is
# brought up to date), an administrator "lab_admin" and an auditor "lab_auditor", each with a
# password drawn on the server and written to FOLDER/pgpass (mode 0600, the caller's own). It
# prints the administrator's address, then, as its last line, the auditor's. `add-station NAME`
# makes a role for that station alone and prints its address as its last line; `retire-station
# NAME` stops it logging in (its rows stay). No address holds a password: libpq reads it from the
# pgpass file the address names. `psql` opens the superuser's psql on the database (standard input
# as usual): what only a superuser may do.
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() {
    say "使い方 / usage: scripts/lab-server.sh start|stop [FOLDER]"
    say "               scripts/lab-server.sh psql [FOLDER] [-- PSQL_ARGUMENTS...]"
    say "               scripts/lab-server.sh add-station|retire-station NAME [FOLDER]"
    exit 2
}

[ $# -ge 1 ] || usage
action="$1"
shift
name=""
folder_given=""
psql_arguments=()
case "$action" in
start | stop)
    [ $# -le 1 ] || usage
    folder_given="${1:-}"
    ;;
psql)
    if [ $# -ge 1 ] && [ "$1" != -- ]; then
        folder_given="$1"
        shift
    fi
    if [ $# -ge 1 ]; then
        [ "$1" = -- ] || usage
        shift
        psql_arguments=("$@")
    fi
    ;;
add-station | retire-station)
    [ $# -ge 1 ] && [ $# -le 2 ] || usage
    name="$1"
    folder_given="${2:-}"
    # A station's name becomes a role's name: plain lower-case letters, digits and _, so that it
    # reads the same everywhere (the server checks it again and quotes it).
    if ! [[ "$name" =~ ^[a-z][a-z0-9_]{0,62}$ ]] || [[ "$name" =~ ^(pg_|esptest_) ]] ||
        [ "$name" = public ] || [ "$name" = none ]; then
        say "ステーションの名前は a〜z・0〜9・_ の 63 文字までで、英字で始めてください（pg_ と esptest_"
        say "で始まる名前は使えません） / a station's name is up to 63 of a-z, 0-9 and _, a letter"
        say "first, not starting pg_ or esptest_"
        exit 2
    fi
    ;;
*) usage ;;
esac
folder="${folder_given:-${ESP_LAB_DIR:-$ROOT/build/lab-server}}"

ensure_packages postgresql
bindir="$(find /usr/lib/postgresql -mindepth 3 -maxdepth 3 -path '*/bin/pg_ctl' 2>/dev/null |
    sort -V | tail -n 1)"
bindir="${bindir%/pg_ctl}"
if [ -z "$bindir" ]; then
    say "PostgreSQL のプログラム（pg_ctl）が見つかりません / pg_ctl not found under /usr/lib/postgresql"
    exit 1
fi

# Who runs the server: the caller, or an unprivileged system user when the caller is root.
runner=()
server_user="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
    server_user="${ESP_LAB_USER:-}"
    if [ -z "$server_user" ]; then
        if id postgres >/dev/null 2>&1; then server_user=postgres; else server_user=nobody; fi
    fi
    if [ "$(id -u "$server_user")" -eq 0 ]; then
        say "サーバーを root では動かしません / the server never runs as root: ESP_LAB_USER=$server_user"
        exit 1
    fi
    runner=(runuser -u "$server_user" --)
fi
as_server() { "${runner[@]}" "$@"; }

mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"
data="$folder/data"
socket="$folder/socket"
passfile="$folder/pgpass"

server_running() { [ -f "$data/PG_VERSION" ] && as_server "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; }

if [ "$action" = stop ]; then
    if [ ! -f "$data/PG_VERSION" ]; then
        say "ここにサーバーはありません / no server in $folder"
        exit 0
    fi
    if server_running; then
        as_server "$bindir/pg_ctl" -D "$data" -m fast -w -t 60 stop >&2
    else
        say "サーバーは止まっています / the server is not running ($folder)"
    fi
    exit 0
fi

# Percent-encodes a value for a URI's query.
uri_encode() {
    local LC_ALL=C text="$1" out="" c i
    for ((i = 0; i < ${#text}; i++)); do
        c="${text:i:1}"
        case "$c" in
        [A-Za-z0-9._~/-]) out+="$c" ;;
        *) out+="$(printf '%%%02X' "'$c")" ;;
        esac
    done
    printf '%s' "$out"
}

# The folder is made whole once the administrator's password is in its pgpass: until then a start
# finishes whatever an earlier, failed start left (its port included).
finished() { [ -f "$passfile" ] && grep -q '^[^:]*:[^:]*:[^:]*:lab_admin:' "$passfile"; }

if [ "$action" != start ]; then
    if ! finished || ! server_running; then
        say "サーバーが動いていません。先に scripts/lab-server.sh start $folder を / the server is not"
        say "running: run scripts/lab-server.sh start $folder first"
        exit 1
    fi
fi

port=""
[ -f "$folder/port" ] && port="$(cat "$folder/port")"
if [ "$action" = start ] && ! finished && ! server_running; then
    # Not made yet, or a first start failed (a port taken, say): this start may choose the port.
    port="${ESP_LAB_PORT:-${port:-55432}}"
    if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
        say "ESP_LAB_PORT はポート番号です / ESP_LAB_PORT must be a port number: $port"
        exit 2
    fi
    max_connections="${ESP_LAB_MAX_CONNECTIONS:-200}"
    if ! [[ "$max_connections" =~ ^[0-9]+$ ]] || [ "$max_connections" -lt 10 ]; then
        say "ESP_LAB_MAX_CONNECTIONS は 10 以上の数です / must be a number, 10 or more"
        exit 2
    fi
elif [ "$action" = start ] && [ -n "${ESP_LAB_PORT:-}" ] && [ "${ESP_LAB_PORT}" != "$port" ]; then
    say "このサーバーのポートは $port のままです / the server keeps its port $port (ESP_LAB_PORT is"
    say "taken only while a folder is being made)"
fi

if [ "$action" = start ] && [ ! -f "$data/PG_VERSION" ]; then
    if [ -e "$data" ] && [ -n "$(ls -A "$data" 2>/dev/null)" ]; then
        say "$data にサーバーでないものがあります。中を確かめてから消して、もう一度 start してください。"
        say "$data holds something that is not a server: look, remove it, and start again."
        exit 1
    fi
    # The folder is the caller's; the server's own parts belong to the server's user.
    chmod 0755 "$folder"
    mkdir -p "$data" "$socket"
    if [ ${#runner[@]} -gt 0 ]; then
        chown "$server_user" "$data" "$socket"
        if ! as_server test -x "$folder"; then
            say "$server_user が $folder に入れません。ESP_LAB_DIR で別の場所を選んでください。"
            say "$server_user cannot reach $folder; choose another place with ESP_LAB_DIR."
            rm -rf "$data" "$socket"
            exit 1
        fi
    fi
    chmod 0700 "$data"
    tls="${ESP_LAB_TLS:-0}"
    [ "$tls" = 1 ] && ensure_packages openssl
    say "サーバーを作ります / creating the server in $folder (runs as $server_user)"
    if ! as_server "$bindir/initdb" -D "$data" -U "$server_user" -E UTF8 --locale=C \
        --auth-local=peer --auth-host=scram-sha-256 >"$folder/initdb.log" 2>&1; then
        cat "$folder/initdb.log" >&2
        # Nothing half-made stays: the next start begins again.
        rm -rf "$data" "$socket"
        exit 1
    fi
    # Only the server's user comes in without a password; everyone else gives one, and only
    # from this machine (with TLS on, only over TLS).
    host=host
    [ "$tls" = 1 ] && host=hostssl
    as_server tee "$data/pg_hba.conf" >/dev/null <<EOF
local   all   $server_user                 peer
local   all   all                          scram-sha-256
$host   all   all          127.0.0.1/32    scram-sha-256
$host   all   all          ::1/128         scram-sha-256
EOF
    if [ "$tls" = 1 ]; then
        # A throwaway authority signs the server's certificate and is thrown away: stations
        # trust root.crt for this server alone.
        work="$(mktemp -d)"
        openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=esptest lab authority" \
            -keyout "$work/ca.key" -out "$folder/root.crt" 2>/dev/null
        openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
            -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
        printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n' >"$work/names"
        openssl x509 -req -in "$work/server.csr" -CA "$folder/root.crt" -CAkey "$work/ca.key" \
            -CAcreateserial -days 3650 -extfile "$work/names" -out "$work/server.crt" 2>/dev/null
        as_server tee "$data/server.crt" >/dev/null <"$work/server.crt"
        as_server tee "$data/server.key" >/dev/null <"$work/server.key"
        as_server chmod 0600 "$data/server.key"
        rm -rf "$work"
        printf "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n" |
            as_server tee -a "$data/postgresql.conf" >/dev/null
    fi
fi

if [ "$action" = start ] && ! finished && ! server_running; then
    # The settings a start may still change live in a file of their own, read last (a folder
    # half-made by an earlier version gets the line that reads it).
    if ! as_server grep -q "^include_if_exists = 'lab-server.conf'" "$data/postgresql.conf"; then
        printf "\n# scripts/lab-server.sh\ninclude_if_exists = 'lab-server.conf'\n" |
            as_server tee -a "$data/postgresql.conf" >/dev/null
    fi
    as_server tee "$data/lab-server.conf" >/dev/null <<EOF
# Written by scripts/lab-server.sh
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$socket'
max_connections = $max_connections
EOF
    echo "$port" >"$folder/port"
fi

if [ "$action" = start ] && ! server_running; then
    # The log lives in the server's own folder: the server's user may write nowhere else.
    if ! as_server "$bindir/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 start >/dev/null; then
        say "サーバーが起動しません / the server did not start:"
        tail -n 20 "$data/server.log" >&2 || true
        if ! finished; then
            say "このフォルダはまだできあがっていません。ポートが使われているなら、ESP_LAB_PORT で別の"
            say "ポートを指定してもう一度 start すると、このフォルダのまま続きから作ります。"
            say "The folder is not made yet. If the port is taken, start again with another"
            say "ESP_LAB_PORT: the start finishes this folder where it stopped."
        fi
        exit 1
    fi
fi

# The server's superuser, through the socket, as the server's own user (peer): no password.
psql_super() {
    as_server "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$socket" -p "$port" "$@"
}
# The administrator, with its password from the folder's pgpass.
psql_admin() {
    PGPASSFILE="$passfile" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$socket" -p "$port" \
        -U lab_admin -d esptest "$@"
}

if [ "$action" = psql ]; then
    exec "${runner[@]}" "$bindir/psql" -X -v ON_ERROR_STOP=1 -h "$socket" -p "$port" -d esptest \
        "${psql_arguments[@]}"
fi

# Replaces ROLE's line in the folder's pgpass (or adds one); the password comes on standard input
# so that it never stands on a command line.
set_password_line() {
    local role="$1" password kept=""
    IFS= read -r password
    [ -f "$passfile" ] && kept="$(grep -v "^[^:]*:[^:]*:[^:]*:$role:" "$passfile" || true)"
    (
        umask 077
        {
            [ -n "$kept" ] && printf '%s\n' "$kept"
            printf '*:%s:*:%s:%s\n' "$port" "$role" "$password"
        } >"$passfile.new"
    )
    chmod 0600 "$passfile.new"
    mv -f "$passfile.new" "$passfile"
}

has_password_line() { [ -f "$passfile" ] && grep -q "^[^:]*:[^:]*:[^:]*:$1:" "$passfile"; }

query="passfile=$(uri_encode "$passfile")"
if [ -f "$folder/root.crt" ]; then
    query+="&sslmode=verify-full&sslrootcert=$(uri_encode "$folder/root.crt")"
fi
address() { printf 'postgresql://%s@127.0.0.1:%s/esptest?%s\n' "$1" "$port" "$query"; }

if [ "$action" = add-station ]; then
    # Through the administrator's own function: the server checks the name again, quotes it,
    # draws the password and logs the enrolment.
    if ! password="$(psql_admin -At -v name="$name" <<<"SELECT esptest.add_station(:'name');")" ||
        [ -z "$password" ]; then
        say "ステーション $name を作れません（同じ名前のロールがあるかもしれません） / cannot add"
        say "station $name (a role of that name may exist already)"
        exit 1
    fi
    set_password_line "$name" <<<"$password"
    say "ステーション $name の接続先 / station $name's address:"
    address "$name"
    exit 0
fi

if [ "$action" = retire-station ]; then
    if ! psql_admin -At -v name="$name" <<<"SELECT esptest.retire_station(:'name');" >/dev/null; then
        say "ステーション $name はありません / no station named $name"
        exit 1
    fi
    if [ -f "$passfile" ]; then
        (
            umask 077
            grep -v "^[^:]*:[^:]*:[^:]*:$name:" "$passfile" >"$passfile.new" || true
        )
        mv -f "$passfile.new" "$passfile"
    fi
    say "ステーション $name はもうログインできません（行はそのまま残ります） / station $name can no longer"
    say "log in; its rows stay"
    exit 0
fi

# From here: start. Everything below is done again at every start and changes nothing that is
# already right, so a folder of an earlier version, or one whose first start failed, is finished.
if [ -z "$(psql_super -d postgres -At -c "SELECT 1 FROM pg_database WHERE datname = 'esptest'")" ]; then
    psql_super -d postgres -c 'CREATE DATABASE esptest'
fi
# Nobody but the groups the schema names may connect here, or make temporary tables.
psql_super -d postgres >/dev/null <<'EOF'
REVOKE CONNECT, TEMPORARY ON DATABASE postgres FROM PUBLIC;
REVOKE CONNECT, TEMPORARY ON DATABASE template1 FROM PUBLIC;
EOF
# The schema goes in on standard input: the server's user need not be able to read this checkout.
psql_super -d esptest >/dev/null <"$ROOT/src/deposit/schema.sql"

# An earlier version made lab_admin the tables' owner, able to make roles and databases: it
# keeps only what an administrator has now.
psql_super -d esptest >/dev/null <<'EOF'
DO $upgrade$
BEGIN
    IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'lab_admin')
       AND EXISTS (SELECT FROM pg_roles WHERE rolname = 'lab_admin'
                   AND (rolcreaterole OR rolcreatedb OR rolsuper OR rolbypassrls
                        OR NOT pg_has_role('lab_admin', 'esptest_admin', 'MEMBER'))) THEN
        ALTER ROLE lab_admin NOSUPERUSER NOCREATEROLE NOCREATEDB NOBYPASSRLS;
        GRANT esptest_admin TO lab_admin;
        INSERT INTO esptest.role_log (action, role)
            VALUES ('administrator (of an earlier version: its own rights taken away)', 'lab_admin');
    END IF;
END
$upgrade$;
EOF

# The administrator and the auditor, each with its line in the pgpass file.
for pair in lab_admin:administrator lab_auditor:auditor; do
    role="${pair%%:*}"
    kind="${pair#*:}"
    exists="$(psql_super -d esptest -At -v role="$role" <<<"SELECT 1 FROM pg_roles WHERE rolname = :'role';")"
    if [ -z "$exists" ]; then
        password="$(psql_super -d esptest -At -v role="$role" -v kind="$kind" \
            <<<"SELECT esptest.enrol(:'role', :'kind');")"
        set_password_line "$role" <<<"$password"
    elif ! has_password_line "$role"; then
        # Made by a start that stopped before writing its password down: a new one, drawn on the
        # server as enrol() does, and logged.
        password="$(psql_super -d esptest -At -v role="$role" <<'EOF'
CREATE FUNCTION pg_temp.renew(name text) RETURNS text LANGUAGE plpgsql AS $renew$
DECLARE
    password text := encode(sha256(convert_to(gen_random_uuid()::text || gen_random_uuid()::text,
                                              'UTF8')), 'hex');
BEGIN
    EXECUTE format('ALTER ROLE %I PASSWORD %L', name, password);
    INSERT INTO esptest.role_log (action, role) VALUES ('password drawn again', name);
    RETURN password;
END
$renew$;
SELECT pg_temp.renew(:'role');
EOF
        )"
        set_password_line "$role" <<<"$password"
    fi
done

# The earlier version's one role for every station stays a station of its own until retired, so
# that rows waiting under it still arrive.
if [ -n "$(psql_super -d esptest -At <<<"SELECT 1 FROM pg_roles WHERE rolname = 'station' AND rolcanlogin;")" ]; then
    say "注意: このサーバーには以前の版の、全ステーション共用のロール「station」があります。"
    say "コンピューターごとに scripts/lab-server.sh add-station 名前 $folder でロールを作って"
    say "それぞれの接続先に切り替え、共用のロールで待っている行がなくなったら"
    say "scripts/lab-server.sh retire-station station $folder で止めてください。"
    say "Note: this server has the earlier version's role \"station\", shared by every station."
    say "Give each computer its own role (add-station NAME), switch each to its address, and once no"
    say "computer has rows waiting under \"station\", retire it (retire-station station)."
fi

say "サーバーが動いています / the server is running: $folder (port $port, socket $socket)"
say "止めるには / to stop it: scripts/lab-server.sh stop $folder"
say "ステーションを足すには / to add a station: scripts/lab-server.sh add-station NAME $folder"
say "管理者の接続先、次に監査役の接続先 / the administrator's address, then the auditor's:"
address lab_admin
address lab_auditor
