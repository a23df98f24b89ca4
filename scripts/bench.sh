#!/bin/sh
# Measures what a document costs: mk's batch beside the office suite's own
# converter (`soffice --convert-to pdf`) on the same files, all in one run:
#   - 15 small documents (5 each of docx, xlsx, pptx): mk, mk with a fresh
#     engine per document, mk with one call per file, soffice with all files
#     in one call, soffice with one call per file;
#   - 100 documents of every sample type: mk and soffice in one call;
#   - the real-world documents of the corpus, when it is at hand: mk and
#     soffice in one call;
#   - with MK_BENCH_LONG=1, 200 documents mixing samples and real-world
#     documents: mk alone, for the engines' memory over a long batch.
# Each line gives wall and CPU seconds (user + system, engines included) per
# document, the PDFs written, the peak memory (mk's own, and its engines'
# together; for soffice its largest process), and the ratios to soffice in
# one call. soffice runs with a profile that it has used before, as a
# person's would be.
# Usage: scripts/bench.sh [build folder with mk, default build]
#        MK_CORPUS_REAL=<corpus folder> (default: ../shared/corpus-real)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/mk" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target mk -j 2
fi
mk=$(cd "$build" && pwd)/mk
corpus=${MK_CORPUS_REAL:-../shared/corpus-real}

work=$(mktemp -d "${TMPDIR:-/tmp}/mk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/settings/MorvikMaker" "$work/fresh/MorvikMaker"
printf '[MORVIK_SETTINGS]\nActivateTimeout=False\n' >"$work/settings/MorvikMaker/mk.ini"
printf '[MORVIK_SETTINGS]\nActivateTimeout=False\nFreshEnginePerDocument=True\n' \
  >"$work/fresh/MorvikMaker/mk.ini"

# --- inputs -----------------------------------------------------------------

small() {  # folder: 15 small documents
  mkdir -p "$1"
  for i in 1 2 3 4 5; do
    cp samples/Report.docx "$1/Report$i.docx"
    cp samples/Budget.xlsx "$1/Budget$i.xlsx"
    cp samples/Pitch.pptx "$1/Pitch$i.pptx"
  done
}

mixed() {  # folder, count: the samples of every type in turn
  mkdir -p "$1"
  n=0
  while [ "$n" -lt "$2" ]; do
    for f in samples/*; do
      case $f in *.sh | *.ini) continue ;; esac
      [ "$n" -lt "$2" ] || break
      n=$((n + 1))
      cp "$f" "$1/$(printf %03d "$n")-$(basename "$f")"
    done
  done
}

real_world() {  # folder: the corpus's documents of supported types, but one
  mkdir -p "$1"
  find "$corpus/docs" -type f ! -name tika434.html | while read -r f; do
    case $(printf %s "${f##*.}" | tr A-Z a-z) in
      doc | docx | docm | dotx | xls | xlsx | xlsm | ppt | pps | pptx | pptm | odt | ott | ods | \
        odp | odg | sxw | sxc | sxi | rtf | txt | csv | htm | html | wpd | dxf | emf | tif | tiff | \
        jpg | png | gif | bmp) cp "$f" "$1/" ;;
    esac
  done
}

# --- measuring --------------------------------------------------------------

# Samples every 0.2 s, while process $1 runs: the sum of the resident memory
# of mk's engines (their pipe names carry mk's pid), and mk's own peak; writes
# "engines_kb mk_kb" to $2.
sample_memory() {
  peak=0 own=0
  while kill -0 "$1" 2>/dev/null; do
    sum=$(ps -eo rss=,args= | awk -v m="name=mk_$1_" 'index($0, m) { s += $1 } END { print s + 0 }')
    [ "$sum" -gt "$peak" ] && peak=$sum
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0)
    [ "${hwm:-0}" -gt "$own" ] && own=$hwm
    sleep 0.2
  done
  echo "$peak $own" >"$2"
}

# label, documents, folder of PDFs, how, settings folder for mk: converts
# the documents of the folder $in into the folder of PDFs, how being "mk",
# "mk-each" (mk, one call per file), "jobs" (the README's recipe for a folder
# split across the cores, with two jobs), "one" (soffice, all files in one
# call) or "each" (soffice, one call per file), under GNU time, and prints one line of wall and CPU seconds (the
# command's and that of every process it waited for: the engines) per
# document. $wall and $cpu keep the last figures for the ratios.
run() {
  label=$1 count=$2 pdfs=$3 how=$4
  mkdir -p "$pdfs"
  case $how in
    mk) set -- env XDG_CONFIG_HOME="$5" "$mk" "$in/*.*" "$pdfs" false true ;;
    one) set -- soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf \
      --outdir "$pdfs" "$in"/* ;;
    jobs) set -- env XDG_CONFIG_HOME="$5" PATH="$mk_dir:$PATH" PARALLEL=--will-cite \
      in="$in" out="$pdfs" jobs=2 sh -eu -c 'cd "$1" && . ./recipe.sh' sh "$work" ;;
    each) set -- sh -c 'for f in "$2"/*; do
        soffice -env:UserInstallation="file://$1" --headless --convert-to pdf --outdir "$3" "$f"
      done' sh "$work/profile" "$in" "$pdfs" ;;
    mk-each) set -- sh -c 'for f in "$2"/*; do XDG_CONFIG_HOME="$1" "$4" "$f" "$3" || true; done' \
      sh "$5" "$in" "$pdfs" "$mk" ;;
  esac
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 &
  timer=$!
  if [ "$how" = mk ]; then
    # env becomes mk: the one child of time.
    pid=
    while [ -z "$pid" ] && kill -0 "$timer" 2>/dev/null; do pid=$(pgrep -P "$timer" || true); done
    [ -n "$pid" ] && sample_memory "$pid" "$work/memory"
  fi
  wait "$timer" || true
  # A command that ended with a failure has a line before the figures.
  set -- $(tail -n 1 "$work/time")
  wall=$1 user=$2 system=$3 largest=$4
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  if [ -s "$work/memory" ]; then
    read -r engines own <"$work/memory"
    rm -f "$work/memory"
    memory=$(awk -v e="$engines" -v o="$own" \
      'BEGIN { printf "peak: mk %.0f MB, engines %.0f MB", o / 1024, e / 1024 }')
  else
    memory=$(awk -v m="$largest" 'BEGIN { printf "peak: largest process %.0f MB", m / 1024 }')
  fi
  written=$(find "$pdfs" -name '*.pdf' | wc -l)
  awk -v l="$label" -v n="$count" -v p="$written" -v m="$memory" -v w="$wall" -v c="$cpu" \
    'BEGIN { printf "%-42s %7.2f s %6.3f s/doc  CPU %7.2f s %6.3f s/doc  %3d/%d PDFs  %s\n",
             l, w, w / n, c, c / n, p, n, m }'
}

ratio() {  # label, mk's wall, mk's CPU, soffice's wall, soffice's CPU
  awk -v l="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" \
    'BEGIN { printf "%-42s wall %.2f  CPU %.2f\n", l, a / c, b / d }'
}

# The README's recipe for a folder split across the cores, as written there;
# its first line of folders is the run's.
mk_dir=$(cd "$build" && pwd)
sed -n '/^in=\/data\/in out=/,/^```$/p' README.md | sed '1d;$d' >"$work/recipe.sh"

# A profile that soffice has used before.
mkdir -p "$work/warm"
cp samples/Readme.txt "$work/warm/"
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf \
  --outdir "$work/warm" "$work/warm/Readme.txt" >/dev/null 2>&1 || true

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"

# --- 15 small documents -------------------------------------------------------
in=$work/in15
small "$in"
echo "15 small documents (docx, xlsx, pptx):"
run "soffice --convert-to pdf, one call" 15 "$work/o15-one" one
one_wall=$wall one_cpu=$cpu
run "soffice --convert-to pdf, one call per file" 15 "$work/o15-each" each
ratio "  ratio to soffice in one call" "$wall" "$cpu" "$one_wall" "$one_cpu"
run "mk, fresh engine per document" 15 "$work/o15-fresh" mk "$work/fresh"
ratio "  ratio to soffice in one call" "$wall" "$cpu" "$one_wall" "$one_cpu"
run "mk, one call per file" 15 "$work/o15-mk-each" mk-each "$work/settings"
ratio "  ratio to soffice in one call" "$wall" "$cpu" "$one_wall" "$one_cpu"
run "mk" 15 "$work/o15-mk" mk "$work/settings"
ratio "  ratio to soffice in one call" "$wall" "$cpu" "$one_wall" "$one_cpu"
if command -v parallel >/dev/null && [ -s "$work/recipe.sh" ]; then
  run "mk, two jobs with GNU parallel" 15 "$work/o15-jobs" jobs "$work/settings"
  ratio "  ratio to soffice in one call" "$wall" "$cpu" "$one_wall" "$one_cpu"
else
  echo "GNU parallel or the README's recipe is missing: no two-job run" >&2
fi

# --- 100 documents ------------------------------------------------------------
in=$work/in100
mixed "$in" 100
echo "100 documents, the samples of every type in turn:"
run "soffice --convert-to pdf, one call" 100 "$work/o100-one" one
one_wall=$wall one_cpu=$cpu
run "mk" 100 "$work/o100-mk" mk "$work/settings"
ratio "  ratio to soffice in one call" "$wall" "$cpu" "$one_wall" "$one_cpu"

# --- real-world documents -----------------------------------------------------
if [ -d "$corpus/docs" ]; then
  in=$work/inreal
  real_world "$in"
  count=$(ls "$in" | wc -l)
  echo "$count real-world documents (the corpus's supported types, without tika434.html):"
  run "soffice --convert-to pdf, one call" "$count" "$work/oreal-one" one
  one_wall=$wall one_cpu=$cpu
  run "mk" "$count" "$work/oreal-mk" mk "$work/settings"
  ratio "  ratio to soffice in one call" "$wall" "$cpu" "$one_wall" "$one_cpu"
fi

# --- 200 documents, memory ----------------------------------------------------
if [ "${MK_BENCH_LONG:-0}" = 1 ]; then
  in=$work/in200
  mixed "$in" 160
  if [ -d "$corpus/docs" ]; then
    real_world "$work/real200"
    n=160
    for f in "$work/real200"/* "$work/real200"/*; do
      [ "$n" -lt 200 ] || break
      n=$((n + 1))
      cp "$f" "$in/$(printf %03d "$n")-$(basename "$f")"
    done
  else
    rm -rf "$in" && mixed "$in" 200
  fi
  echo "200 documents, samples and real-world documents:"
  run "mk" "$(ls "$in" | wc -l)" "$work/o200-mk" mk "$work/settings"
fi
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
