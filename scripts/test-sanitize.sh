#!/bin/sh
# AddressSanitizer and UndefinedBehaviorSanitizer build of mk and all its
# tests, and the Linux test suite under them: every test but the office tests
# labelled office_plain, whose code the others run here too (the plain Linux
# build runs them; doc/building.md says which and why). Every process
# the tests start from this build (mk itself included) runs under the
# sanitizers too; a report ends it with an exit code of its own, which fails
# its test.
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh

build=$(mk_build_dir sanitize)
mk_configure_for_tests "$build" -DMK_SANITIZE=address,undefined
mk_build "$build"

export ASAN_OPTIONS="halt_on_error=1 exitcode=66 detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1 exitcode=67 print_stacktrace=1"
ctest --test-dir "$build" --output-on-failure -j "$MK_JOBS" --timeout 900 -LE office_plain
