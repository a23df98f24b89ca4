#!/bin/sh
# Fuzzes for a while: builds the targets of fuzz/ and runs each for SECONDS
# (default 60), one after the other, from its committed seed corpus. What a
# run learns stays in build-fuzz/corpus/<target>/ for the next run; a failing
# input is saved in build-fuzz/findings/<target>/ and ends the script.
# Usage: scripts/fuzz.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"

targets=$(./scripts/fuzz-build.sh)
for t in $targets; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/findings/$t"
  echo "== $t: $seconds s"
  build-fuzz/fuzz/mk_fuzz_"$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t/" \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t" 2>"build-fuzz/findings/$t.log" || {
    tail -n 40 "build-fuzz/findings/$t.log"
    echo "$t: failed, input in build-fuzz/findings/$t/" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "build-fuzz/findings/$t.log"
done
echo "Fuzzing found nothing."
