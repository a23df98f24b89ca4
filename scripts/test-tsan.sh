#!/bin/sh
# Thread-sanitizer build of the tests whose code runs threads of its own, run
# whole under ThreadSanitizer: the supervision tests (watchdog, console
# interrupt, office process end), the POSIX process tests (console events,
# the end of the process, the process table) and the batch's tests (workers
# over the fake automation server). Their cases that end a process
# run in processes of their own, under the sanitizer too: a report there
# fails the case. With --build-only it builds them and runs nothing.
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh

build=$(mk_build_dir tsan)
mk_configure_for_tests "$build" -DMK_SANITIZE=thread
mk_build "$build" mk_supervision_tests mk_process_posix_tests mk_app_posix_tests
[ "${1:-}" != --build-only ] || exit 0

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 atexit_sleep_ms=0"
"$build/supervision/mk_supervision_tests"
"$build/platform/mk_process_posix_tests"
# A run cut short ends its process from the watchdog's thread at once, with
# workers that have finished and are not joined: no leak, the process ends.
TSAN_OPTIONS="$TSAN_OPTIONS report_thread_leaks=0" \
  "$build/app/mk_app_posix_tests" --gtest_filter='BatchTest.*'
