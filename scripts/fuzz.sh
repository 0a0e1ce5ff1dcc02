#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Tembrel developers
# Builds the composition fuzz target with clang into build-fuzz/ and runs it
# from the seed corpus for SECONDS (default 60). New inputs go to a scratch
# folder; an input that breaks a check is kept in build-fuzz/ and fails the run.
# Skipped, with a note, when clang or its libFuzzer runtime is missing.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! command -v clang++ >/dev/null 2>&1 || ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    echo "fuzz: skipped (needs clang and libclang-rt-14-dev)"
    exit 0
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTEMBREL_FUZZ=ON >/dev/null
cmake --build build-fuzz --parallel --target fuzz_compose
mkdir -p "$probe/corpus"
status=0
LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp" QT_QPA_PLATFORM=offscreen \
    build-fuzz/tests/fuzz/fuzz_compose -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "$probe/corpus" tests/fuzz/corpus >build-fuzz/fuzz.log 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -n 60 build-fuzz/fuzz.log
    echo "fuzz: FAILED, see build-fuzz/fuzz.log and the input kept in build-fuzz/"
    exit "$status"
fi
grep -E '^(Done|stat::|composed:)' build-fuzz/fuzz.log
