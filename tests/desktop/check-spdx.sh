#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Every source file, build file and script says its licence in its first lines.
#   check-spdx.sh SOURCE_DIR
set -eu
cd "$1"
missing=$(find app bench data forms platform scripts tests tools cmake .ci CMakeLists.txt -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name '*.cmake' -o -name CMakeLists.txt -o -path '.ci/run' \) \
    -exec sh -c 'head -n 4 "$1" | grep -q "SPDX-License-Identifier: GPL-3.0-or-later" || echo "$1"' _ {} \;)
if [ -n "$missing" ]; then
    echo "without an SPDX-License-Identifier line:"
    echo "$missing"
    exit 1
fi
echo "every source file carries its licence tag"
