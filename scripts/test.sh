#!/bin/sh
# Installs what is needed, builds and runs every test on Qt's offscreen platform,
# then fuzzes the composed SQL for a minute when clang is there.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)")
# A minute of fuzzing the composed SQL, when clang is installed.
scripts/fuzz.sh 60
