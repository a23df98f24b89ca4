#!/bin/sh
# Fuzzes for a while: builds the targets of fuzz/ and runs each for SECONDS
# (default 60), one after the other, from its committed seed corpus. What a
# run learns stays in corpus/<target>/ of the fuzz build folder for the next
# run; a failing input is saved in its findings/<target>/ and ends the
# script.
# Usage: scripts/fuzz.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
. ./scripts/builds.sh
seconds="${1:-60}"
fuzz=$(mk_build_dir fuzz)

targets=$(./scripts/fuzz-build.sh)
for t in $targets; do
  mkdir -p "$fuzz/corpus/$t" "$fuzz/findings/$t"
  echo "== $t: $seconds s"
  "$fuzz/fuzz/mk_fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$fuzz/findings/$t/" \
    "$fuzz/corpus/$t" "fuzz/corpus/$t" 2>"$fuzz/findings/$t.log" || {
    tail -n 40 "$fuzz/findings/$t.log"
    echo "$t: failed, input in $fuzz/findings/$t/" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$fuzz/findings/$t.log"
done
echo "Fuzzing found nothing."
