#!/bin/sh
# Builds mk and its tests for Linux and runs them.
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh

build=$(mk_build_dir linux)
mk_configure "$build"
mk_build "$build"
ctest --test-dir "$build" --output-on-failure -j "$MK_JOBS" --timeout 600
