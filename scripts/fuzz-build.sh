#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and prints
# their names, one a line. Installs nothing: clang and libclang-rt-14-dev come
# from scripts/install-deps.sh.
set -eu
cd "$(dirname "$0")/.."

for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    echo "$p is missing: run scripts/install-deps.sh" >&2
    exit 1
  fi
done

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMK_FUZZ=ON -DMK_BUILD_TESTS=OFF >&2
cmake --build build-fuzz -j 2 --target mk_fuzz >&2
ls fuzz/corpus
