#!/bin/sh
# CI: installs, builds and runs every test on the database file, then runs
# the suites that support it a second time on a throw-away PostgreSQL
# server. The server is stopped and removed afterwards, whatever happened.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
# Debian's package would create and start a cluster of its own: only ours is wanted.
if ! dpkg-query -W -f='${Status}' postgresql 2>/dev/null | grep -q "install ok installed"; then
    scripts/install-deps.sh postgresql-common
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo sed -ri 's/^#? *create_main_cluster *=.*/create_main_cluster = false/' /etc/postgresql-common/createcluster.conf
fi
scripts/install-deps.sh postgresql postgresql-contrib

cluster=$(mktemp -d "${TMPDIR:-/tmp}/tembrel-pg.XXXXXX")
trap '"$top/scripts/pg-cluster.sh" stop "$cluster"' EXIT
trap 'exit 130' INT TERM HUP
scripts/pg-cluster.sh start "$cluster"
. "$cluster/env"

# Read when configuring: the server suites are registered for this build only.
TEMBREL_TEST_POSTGRES=$TEMBREL_TEST_POSTGRES scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)"
# A minute of fuzzing the composed SQL, when clang is installed.
cd "$top" && scripts/fuzz.sh 60
