#!/bin/sh
# Thread-sanitizer build of the supervision tests: runs the watchdog, console
# interrupt, console event and process end tests under ThreadSanitizer. Their
# cases that end a process run in processes of their own, under the sanitizer
# too: a report there fails the case.
set -eu
cd "$(dirname "$0")/.."

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMK_SANITIZE=thread
cmake --build build-tsan -j 2 --target mk_supervision_tests mk_process_posix_tests

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 atexit_sleep_ms=0"
build-tsan/supervision/mk_supervision_tests \
  --gtest_filter='WatchdogTest.*:ConsoleInterruptTest.*:OfficeProcessTest.*'
build-tsan/platform/mk_process_posix_tests \
  --gtest_filter='ConsoleEventsPosixTest.*:EndProcessPosixTest.*:ProcessesPosixTest.*'
