#!/bin/sh
# AddressSanitizer and UndefinedBehaviorSanitizer build of mk and all its
# tests, and the Linux test suite under them. Every process the tests start
# from this build (mk itself included) runs under the sanitizers too; a
# report ends it with an exit code of its own, which fails its test.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMK_SANITIZE=address,undefined
cmake --build build-sanitize -j "$jobs"

export ASAN_OPTIONS="halt_on_error=1 exitcode=66 detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1 exitcode=67 print_stacktrace=1"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 900
