#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Installs what is needed, builds, creates the sample database when there is
# none (never overwriting one) and starts Tembrel on it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
data="${XDG_DATA_HOME:-$HOME/.local/share}/Tembrel/customer.db"
[ -e "$data" ] || build/tools/tembrel-sample "$data" 1000
exec build/app/Tembrel "$@"
