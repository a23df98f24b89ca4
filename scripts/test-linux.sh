#!/bin/sh
# Builds mk and its tests for Linux and runs them: all of them, or with
# --office-once all but the office tests that the sanitizer build runs too
# (labelled office_sanitized), as the test command runs them there
# (scripts/test-sanitize.sh).
# Usage: scripts/test-linux.sh [--office-once]
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh

build=$(mk_build_dir linux)
mk_configure "$build"
mk_build "$build"
if [ "${1:-}" = --office-once ]; then
  set -- -LE office_sanitized
else
  set --
fi
ctest --test-dir "$build" --output-on-failure -j "$MK_JOBS" --timeout 600 "$@"
