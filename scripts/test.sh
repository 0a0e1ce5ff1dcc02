#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Installs what is needed, builds (benchmarks included, so they keep
# compiling) and runs every test on Qt's offscreen platform: the suites on the
# database file, then those that support it again on a PostgreSQL server —
# a throw-away one on 127.0.0.1, stopped and removed afterwards whatever
# happened, unless TEMBREL_TEST_POSTGRES names a server of your own. Last, a
# minute of fuzzing the composed SQL when clang is there.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/install-deps.sh

cluster=""
if [ -z "${TEMBREL_TEST_POSTGRES:-}" ]; then
    # Debian's package would create and start a cluster of its own: only ours is wanted.
    if ! dpkg-query -W -f='${Status}' postgresql 2>/dev/null | grep -q "install ok installed"; then
        scripts/install-deps.sh postgresql-common
        if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
        $sudo sed -ri 's/^#? *create_main_cluster *=.*/create_main_cluster = false/' \
            /etc/postgresql-common/createcluster.conf
    fi
    scripts/install-deps.sh postgresql postgresql-contrib
    cluster=$(mktemp -d "${TMPDIR:-/tmp}/tembrel-pg.XXXXXX")
    trap '"$top/scripts/pg-cluster.sh" stop "$cluster"' EXIT
    trap 'exit 130' INT TERM HUP
    scripts/pg-cluster.sh start "$cluster"
    . "$cluster/env"
fi

# Read when configuring: the server suites are registered for this build only.
# Warnings are errors here, so that none creeps back in.
TEMBREL_TEST_POSTGRES=$TEMBREL_TEST_POSTGRES scripts/build.sh -DTEMBREL_BUILD_BENCH=ON -DTEMBREL_WERROR=ON
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)")
scripts/fuzz.sh 60
