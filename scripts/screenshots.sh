#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Takes the README's screenshots: starts Tembrel under Xvfb on a fresh sample
# database, captures the browse window as it opens, then ordered by name and
# filtered, then opens the record form with Ctrl+N and captures it too.
# Writes docs/screenshots/browse.png, browse-filtered.png and record-form.png.
set -eu
cd "$(dirname "$0")/.."

# The X side is needed here only, not to build or test.
tools="xvfb imagemagick xdotool"
missing=""
for p in $tools; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

scripts/install-deps.sh
scripts/build.sh

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

build/tools/tembrel-sample "$work/customer.db" 1000

# The first free display number from 99 up.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
tries=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 50 ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
    sleep 0.1
done

# Waits for a window with this exact caption and gives its id.
window() {
    timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}
# Captures a window once it has painted.
capture() {
    sleep 1
    import -window "$1" "$2"
    echo "wrote $2"
}

mkdir -p docs/screenshots
build/app/Tembrel "$work/customer.db" >"$work/tembrel.log" 2>&1 &
app=$!
browse=$(window Form1)
[ -n "$browse" ] || { echo "the browse window did not open:"; cat "$work/tembrel.log"; exit 1; }
capture "$browse" docs/screenshots/browse.png

# Ordered by name and filtered: a click on the "Nom" title shows the filter
# panel, then "Du" typed into the filter box. The points are those of the
# window's fixed layout.
xdotool mousemove --window "$browse" 200 164 click 1
sleep 0.5
xdotool mousemove --window "$browse" 420 70 click 1
xdotool type --delay 100 Du
capture "$browse" docs/screenshots/browse-filtered.png

# "Nouvel enregistrement" from the keyboard (Ctrl+N), as its menu item shows.
xdotool windowfocus --sync "$browse"
xdotool key ctrl+n
form=$(timeout 5 xdotool search --sync --onlyvisible --name '^mainFormulaire$' 2>/dev/null | head -n 1) || true
[ -n "$form" ] || { echo "the record form did not open:"; cat "$work/tembrel.log"; exit 1; }
capture "$form" docs/screenshots/record-form.png
