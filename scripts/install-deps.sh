#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Installs the Debian packages Tembrel needs to build, run and test,
# only those missing, and any given as arguments. Uses sudo when not run as root.
# The second line is the desktop side: Qt's French texts, the font with the widths
# the windows were laid out for, the icon renderer, the validators, what cpack's
# Debian package needs (dpkg-shlibdeps, file) and lintian, which checks that package.
set -eu

packages="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev sqlite3 \
libpq-dev libbenchmark-dev libicu-dev \
qt6-translations-l10n fonts-liberation2 librsvg2-bin desktop-file-utils appstream dpkg-dev file lintian $*"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
