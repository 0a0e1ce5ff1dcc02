#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# A throw-away PostgreSQL cluster for the tests: it listens on 127.0.0.1
# only, on a free port, and runs as an unprivileged user.
#
#   scripts/pg-cluster.sh start DIR   creates and starts it in the empty folder DIR;
#                                     DIR/env then sets PGPASSFILE and TEMBREL_TEST_POSTGRES
#   scripts/pg-cluster.sh stop DIR    stops it and removes DIR
#
# The password of its one role is drawn afresh and kept only in DIR/pgpass.
set -eu

# Debian's server programs, newest version first (PG_BIN overrides).
bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
[ $# -eq 2 ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
action=$1
dir=$2
data=$dir/data

# The server refuses to run as root: as root, run it as a dedicated user.
owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
    owner=${TEMBREL_PG_OWNER:-postgres}
    id -u "$owner" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$owner"
fi
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$owner" -- "$@"
    else
        "$@"
    fi
}

case $action in
start)
    [ -x "$bin/initdb" ] || { echo "$0: no PostgreSQL server programs (install postgresql)" >&2; exit 1; }
    mkdir -p "$dir"
    [ ! -e "$data" ] || { echo "$0: $data exists already" >&2; exit 1; }
    umask 077
    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    mkdir "$data"
    printf '%s\n' "$password" >"$dir/pwfile"
    [ "$(id -u)" -ne 0 ] || chown -R "$owner" "$dir"
    # C collation: text sorts and folds as it does in the database file.
    as_owner "$bin/initdb" -D "$data" -U tembrel --pwfile="$dir/pwfile" -E UTF8 --locale=C \
        --auth-host=scram-sha-256 --auth-local=scram-sha-256 --no-sync >"$dir/initdb.log"
    rm -f "$dir/pwfile"
    # The suites run side by side, and each window has reading connections of
    # its own besides its main one: the default hundred runs out.
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = ''
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 1000
EOF
    # A port in use makes the start fail quickly: try another.
    port=$((20000 + $$ % 20000))
    tries=0
    until as_owner "$bin/pg_ctl" -D "$data" -o "-p $port" -l "$dir/server.log" -w -t 60 start >/dev/null; do
        tries=$((tries + 1))
        if [ $tries -ge 20 ]; then
            echo "$0: the server did not start; see $dir/server.log" >&2
            cat "$dir/server.log" >&2
            exit 1
        fi
        port=$((port + 1))
    done
    printf '127.0.0.1:%s:*:tembrel:%s\n' "$port" "$password" >"$dir/pgpass"
    PGPASSFILE=$dir/pgpass "$bin/psql" -qX -v ON_ERROR_STOP=1 "host=127.0.0.1 port=$port user=tembrel dbname=postgres" \
        -c "CREATE DATABASE tembrel" >/dev/null
    cat >"$dir/env" <<EOF
PGPASSFILE='$dir/pgpass'
TEMBREL_TEST_POSTGRES='host=127.0.0.1 port=$port user=tembrel dbname=tembrel'
export PGPASSFILE TEMBREL_TEST_POSTGRES
EOF
    echo "PostgreSQL cluster on 127.0.0.1 port $port (folder $dir)"
    ;;
stop)
    if [ -f "$data/postmaster.pid" ] && [ -x "$bin/pg_ctl" ]; then
        as_owner "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
