#!/bin/sh
# Measures seconds per document: mk converting a batch of 15 small documents
# (5 each of docx, xlsx, pptx), in one call and as the README's two-job recipe
# with GNU parallel, beside the office suite's own converter on the same files,
# in one call and in one call per file, all in the same run.
# Usage: scripts/bench.sh [build folder with mk, default build]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/mk" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target mk -j 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/settings/MorvikMaker" "$work/mk" "$work/jobs" "$work/one" "$work/each"
for i in 1 2 3 4 5; do
  cp samples/Report.docx "$work/in/Report$i.docx"
  cp samples/Budget.xlsx "$work/in/Budget$i.xlsx"
  cp samples/Pitch.pptx "$work/in/Pitch$i.pptx"
done
printf '[MORVIK_SETTINGS]\nActivateTimeout=False\n' > "$work/settings/MorvikMaker/mk.ini"
count=$(ls "$work/in" | wc -l)

now() { date +%s.%N; }
report() {  # label, start, end, folder of PDFs
  pdfs=$(ls "$4" | grep -c '\.pdf$' || true)
  awk -v l="$1" -v s="$2" -v e="$3" -v n="$count" -v p="$pdfs" \
    'BEGIN { printf "%-40s %6.2f s total  %5.2f s per document  (%d of %d PDFs)\n", l, e - s, (e - s) / n, p, n }'
}

# The README's recipe for a folder split across the cores, as written there,
# with this run's folders and two jobs.
two_jobs() {
  sed -n '/^in=\/data\/in out=/,/^```$/p' README.md | sed '1d;$d' >"$work/recipe.sh"
  [ -s "$work/recipe.sh" ] || { echo "no folder recipe in the README" >&2; return 1; }
  (cd "$work" && in="$work/in" out="$work/jobs" jobs=2 PATH="$mk_dir:$PATH" \
    XDG_CONFIG_HOME="$work/settings" PARALLEL=--will-cite sh -eu recipe.sh)
}
mk_dir=$(cd "$build" && pwd)

t0=$(now)
XDG_CONFIG_HOME="$work/settings" "$build/mk" "$work/in/*.*" "$work/mk" false true >/dev/null
t1=$(now)
if command -v parallel >/dev/null; then
  two_jobs >/dev/null
else
  echo "GNU parallel is not installed: no two-job run" >&2
fi
t2=$(now)
soffice -env:UserInstallation="file://$work/profile-one" --headless --convert-to pdf \
  --outdir "$work/one" "$work"/in/* >/dev/null 2>&1
t3=$(now)
for f in "$work"/in/*; do
  soffice -env:UserInstallation="file://$work/profile-each" --headless --convert-to pdf \
    --outdir "$work/each" "$f" >/dev/null 2>&1
done
t4=$(now)

echo "$count small documents (docx, xlsx, pptx), $(nproc) cores:"
report "mk, one batch" "$t0" "$t1" "$work/mk"
report "mk, two jobs with GNU parallel" "$t1" "$t2" "$work/jobs"
report "soffice --convert-to pdf, one call" "$t2" "$t3" "$work/one"
report "soffice --convert-to pdf, one per file" "$t3" "$t4" "$work/each"
