#!/bin/sh
# The fuzz targets as a test: each runs a fixed number of inputs with a fixed
# seed, from a copy of its committed corpus, so that the same inputs run every
# time and an input that once failed fails again once it is in the corpus.
set -eu
cd "$(dirname "$0")/.."

targets=$(./scripts/fuzz-build.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in $targets; do
  cp -r "fuzz/corpus/$t" "$work/$t"
  build-fuzz/fuzz/mk_fuzz_"$t" -seed=1 -runs=20000 -max_len=4096 -timeout=10 \
    -artifact_prefix="$work/" "$work/$t" 2>"$work/$t.log" || {
    tail -n 40 "$work/$t.log"
    echo "fuzz target $t failed" >&2
    exit 1
  }
  echo "fuzz target $t: passed"
done
