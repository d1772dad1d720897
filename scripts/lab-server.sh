#!/usr/bin/env bash
# A lab server to try depositing trials on: PostgreSQL from Debian's packages, in a folder of its
# own, listening on a Unix socket in that folder and on the loopback address only. Run as root,
# the server itself runs as an unprivileged system user.
#
# Usage: scripts/lab-server.sh start|stop [FOLDER]
#   FOLDER        where the server keeps everything (default $ESP_LAB_DIR, else build/lab-server)
#   ESP_LAB_PORT  TCP port on 127.0.0.1 for the first start (default 55432); kept in the folder
#   ESP_LAB_USER  as root: the system user the server runs as (default postgres, else nobody)
#   ESP_LAB_TLS=1 at the first start: TLS only, with a certificate for localhost and 127.0.0.1
#                 signed by a throwaway authority (FOLDER/root.crt); the addresses then ask libpq
#                 for sslmode=verify-full
#
# The first start creates the database "esptest" with the deposit tables, an administrator role
# "lab_admin" and a station role "station" holding the two grants README shows, each with a
# random password written to FOLDER/pgpass (mode 0600, the caller's own). `start` prints two
# addresses on standard output: the administrator's, then, as its last line, the stations'.
# Neither holds a password: libpq reads it from the pgpass file the address names.
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() {
    say "使い方 / usage: scripts/lab-server.sh start|stop [FOLDER]"
    exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || usage
action="$1"
case "$action" in start | stop) ;; *) usage ;; esac
folder="${2:-${ESP_LAB_DIR:-$ROOT/build/lab-server}}"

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

if [ "$action" = stop ]; then
    if [ ! -f "$data/PG_VERSION" ]; then
        say "ここにサーバーはありません / no server in $folder"
        exit 0
    fi
    if as_server "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; then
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

random_password() { od -An -N18 -tx1 /dev/urandom | tr -d ' \n'; }

if [ ! -f "$data/PG_VERSION" ]; then
    port="${ESP_LAB_PORT:-55432}"
    if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
        say "ESP_LAB_PORT はポート番号です / ESP_LAB_PORT must be a port number: $port"
        exit 2
    fi
    # The folder is the caller's; the server's own parts belong to the server's user.
    chmod 0755 "$folder"
    mkdir -p "$data" "$socket"
    if [ ${#runner[@]} -gt 0 ]; then
        chown "$server_user" "$data" "$socket"
        if ! as_server test -x "$folder"; then
            say "$server_user が $folder に入れません。ESP_LAB_DIR で別の場所を選んでください。"
            say "$server_user cannot reach $folder; choose another place with ESP_LAB_DIR."
            exit 1
        fi
    fi
    chmod 0700 "$data"
    tls="${ESP_LAB_TLS:-0}"
    [ "$tls" = 1 ] && ensure_packages openssl
    say "サーバーを作ります / creating the server in $folder (runs as $server_user)"
    as_server "$bindir/initdb" -D "$data" -U "$server_user" -E UTF8 --locale=C \
        --auth-local=peer --auth-host=scram-sha-256 >"$folder/initdb.log" 2>&1 || {
        cat "$folder/initdb.log" >&2
        exit 1
    }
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
    as_server tee -a "$data/postgresql.conf" >/dev/null <<EOF

# scripts/lab-server.sh
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$socket'
max_connections = 200
EOF
    echo "$port" >"$folder/port"
    fresh=1
else
    port="$(cat "$folder/port")"
    fresh=0
fi

if ! as_server "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; then
    # The log lives in the server's own folder: the server's user may write nowhere else.
    if ! as_server "$bindir/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 start >/dev/null; then
        say "サーバーが起動しません / the server did not start:"
        tail -n 20 "$data/server.log" >&2 || true
        exit 1
    fi
fi

psql_admin() {
    as_server "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$socket" -p "$port" "$@"
}

if [ "$fresh" -eq 1 ]; then
    admin_password="$(random_password)"
    station_password="$(random_password)"
    # Passwords go in on standard input, never on a command line that ps would show.
    psql_admin -d postgres >/dev/null <<EOF
CREATE ROLE lab_admin LOGIN CREATEROLE CREATEDB PASSWORD '$admin_password';
CREATE ROLE station LOGIN PASSWORD '$station_password';
CREATE DATABASE esptest OWNER lab_admin;
EOF
    # The schema goes in as its owner, on standard input: the server's user need not be able to
    # read this checkout.
    {
        echo 'SET ROLE lab_admin;'
        cat "$ROOT/src/deposit/schema.sql"
        echo 'GRANT USAGE ON SCHEMA esptest TO station;'
        echo 'GRANT SELECT, INSERT ON esptest.journal_rows TO station;'
    } | psql_admin -d esptest >/dev/null
    umask 077
    printf '*:%s:*:lab_admin:%s\n*:%s:*:station:%s\n' \
        "$port" "$admin_password" "$port" "$station_password" >"$folder/pgpass"
    chmod 0600 "$folder/pgpass"
fi

query="passfile=$(uri_encode "$folder/pgpass")"
if [ -f "$folder/root.crt" ]; then
    query+="&sslmode=verify-full&sslrootcert=$(uri_encode "$folder/root.crt")"
fi
say "サーバーが動いています / the server is running: $folder (port $port, socket $socket)"
say "止めるには / to stop it: scripts/lab-server.sh stop $folder"
say "管理者の接続先（--init-server など）、次にステーションの接続先 / the administrator's address"
say "(for --init-server), then the stations' address:"
printf 'postgresql://lab_admin@127.0.0.1:%s/esptest?%s\n' "$port" "$query"
printf 'postgresql://station@127.0.0.1:%s/esptest?%s\n' "$port" "$query"
