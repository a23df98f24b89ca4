#!/bin/sh
# The fuzz targets as a test: each runs a fixed number of inputs with a fixed
# seed, from a copy of its committed corpus, so that the same inputs run every
# time and an input that once failed fails again once it is in the corpus.
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh
fuzz=$(mk_build_dir fuzz)

# Besides the seed, the mutations follow the values the code compares, and
# some of those are addresses: with addresses fixed, and the corpus folder not
# re-read on a timer, every run is the same. Where the system does not let
# addresses be fixed, runs differ a little from one another.
fixed=""
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed="setarch $(uname -m) -R"; fi

targets=$(./scripts/fuzz-build.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in $targets; do
  cp -r "fuzz/corpus/$t" "$work/$t"
  mkdir -p "$fuzz/findings/$t"
  $fixed "$fuzz/fuzz/mk_fuzz_$t" -seed=1 -runs=20000 -max_len=4096 -reload=0 -timeout=10 \
    -artifact_prefix="$fuzz/findings/$t/" "$work/$t" 2>"$work/$t.log" || {
    tail -n 40 "$work/$t.log"
    echo "fuzz target $t failed, input in $fuzz/findings/$t/" >&2
    exit 1
  }
  echo "fuzz target $t: passed"
done
