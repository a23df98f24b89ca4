#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang in the fuzz build folder
# (scripts/builds.sh) and prints their names, one a line. Installs nothing:
# clang and libclang-rt-14-dev come from scripts/install-deps.sh.
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh

for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    echo "$p is missing: run scripts/install-deps.sh" >&2
    exit 1
  fi
done

build=$(mk_build_dir fuzz)
CC=clang CXX=clang++ mk_configure_for_tests "$build" -DMK_FUZZ=ON -DMK_BUILD_TESTS=OFF >&2
mk_build "$build" mk_fuzz >&2
ls fuzz/corpus
