#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Builds the Debian package from a build tree with cpack and checks that it
# installs the program, its menu entry, icons and metainfo, that these pass
# the validators where they land, that it depends on Qt, SQLite, Qt's French
# translations and the windows' font, and that lintian finds no error in it.
#   check-package.sh BUILD_DIR WORK_DIR
set -eu
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

status=0
fail() { echo "FAIL: $*"; status=1; }

(cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
set -- "$work"/tembrel_*_*.deb
[ -f "$1" ] || { echo "FAIL: no tembrel_*.deb in $work"; cat "$work/cpack.log"; exit 1; }
deb=$1
echo "built $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents"
app=org.tembrel.Tembrel
for file in \
    usr/bin/Tembrel \
    usr/bin/tembrel-sample \
    usr/share/applications/$app.desktop \
    usr/share/metainfo/$app.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$app.svg \
    usr/share/icons/hicolor/16x16/apps/$app.png \
    usr/share/icons/hicolor/24x24/apps/$app.png \
    usr/share/icons/hicolor/32x32/apps/$app.png \
    usr/share/icons/hicolor/48x48/apps/$app.png \
    usr/share/icons/hicolor/64x64/apps/$app.png \
    usr/share/icons/hicolor/128x128/apps/$app.png \
    usr/share/icons/hicolor/256x256/apps/$app.png \
    usr/share/doc/tembrel/copyright \
    usr/share/doc/tembrel/changelog.gz \
    usr/share/man/man1/Tembrel.1.gz \
    usr/share/man/man1/tembrel-sample.1.gz \
    usr/share/man/fr/man1/Tembrel.1.gz \
    usr/share/man/fr/man1/tembrel-sample.1.gz
do
    grep -qx "\./$file" "$work/contents" || fail "the package lacks /$file"
done

[ "$(dpkg-deb -f "$deb" Package)" = tembrel ] || fail "package name is not tembrel"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 qt6-translations-l10n fonts-liberation2; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" || fail "Depends lacks $package"
done

# What lands on the disk, checked where it lands.
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$app.desktop" || fail "installed desktop entry"
appstreamcli validate-tree --no-net "$work/root" || fail "installed metainfo"
for size in 16 24 32 48 64 128 256; do
    png="$work/root/usr/share/icons/hicolor/${size}x$size/apps/$app.png"
    file -b "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size is $(file -b "$png")"
done

# Debian's own checks: no error (warnings are printed for a reader).
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error "$deb" || fail "lintian reports errors"
else
    echo "lintian not installed: Debian's checks skipped"
fi

[ $status -eq 0 ] && echo "package contents checked"
exit $status
