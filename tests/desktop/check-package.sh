#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Builds the Debian package from a build tree with cpack and checks that it
# installs the program, its menu entry, icons and metainfo, that these pass
# the validators where they land, that it depends on Qt, SQLite, Qt's French
# translations and the windows' font, and that lintian finds no error in it.
# ICONS is "png", or "svg-only" for a build without rsvg-convert, whose
# package has no PNG icons.
#   check-package.sh BUILD_DIR WORK_DIR [ICONS]
set -eu
build=$1
work=$2
icons=${3:-png}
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
if [ "$icons" = svg-only ]; then
    pngs=""
    echo "no PNG icons in this build (rsvg-convert was not found)"
else
    pngs="16 24 32 48 64 128 256"
fi
for size in $pngs; do
    grep -qx "\./usr/share/icons/hicolor/${size}x$size/apps/$app.png" "$work/contents" ||
        fail "the package lacks the ${size}x$size icon"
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
