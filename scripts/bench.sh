#!/bin/sh
# Measures what a document costs: mk beside the office suite's own converter
# (`soffice --convert-to pdf`, all files in one call) on the same files, in
# one run, for three sets of documents:
#   - 15 small documents (5 each of docx, xlsx, pptx);
#   - a batch of 100 documents, the samples of every type in turn;
#   - the real-world documents of the corpus, when it is at hand.
# For each set it runs, in turn and at least three times over (MK_BENCH_RUNS),
# mk with one engine (Engines=1), mk as it comes (the automatic number of
# engines), and soffice in one call; the small set also runs mk with
# --report, for the cost of the record. It prints the median of each: wall
# and CPU seconds (user + system, engines included), the PDFs written, the
# peak memory (mk's own, and its engines' together; for soffice its largest
# process), the most engines that converted at one moment, and the ratios.
# Usage: scripts/bench.sh [build folder with mk, default build]
#        MK_CORPUS_REAL=<corpus folder> (default: ../shared/corpus-real)
#        MK_BENCH_RUNS=<runs of each, at least 3>
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/mk" ]; then
  . scripts/builds.sh
  mk_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  mk_build "$build" mk
fi
mk=$(cd "$build" && pwd)/mk
corpus=${MK_CORPUS_REAL:-../shared/corpus-real}
runs=${MK_BENCH_RUNS:-3}
[ "$runs" -ge 3 ] || runs=3

work=$(mktemp -d "${TMPDIR:-/tmp}/mk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
for engines in 1 Auto; do
  mkdir -p "$work/settings-$engines/MorvikMaker"
  printf '[MORVIK_SETTINGS]\nActivateTimeout=False\nEngines=%s\n' "$engines" \
    >"$work/settings-$engines/MorvikMaker/mk.ini"
done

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
        odp | odg | sxw | sxc | rtf | txt | csv | htm | html | wpd | dxf | emf | tif | tiff | \
        jpg | png | gif | bmp) cp "$f" "$1/" ;;
    esac
  done
}

# --- measuring --------------------------------------------------------------

# The engine processes of mk $1: each carries MK_ENGINE=<mk's pid>_<serial>
# in its environment.
engines_of() {
  grep -lz "^MK_ENGINE=$1_" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/||; s|/environ$||'
}

# Samples every 0.2 s while process $1 runs: the sum of the resident memory
# of its engines, its own peak, and the most engines that used the CPU within
# one sample (converting, not waiting); writes "engines_kb mk_kb busy" to $2.
sample() {
  peak=0 own=0 busy=0
  : >"$work/ticks"
  while kill -0 "$1" 2>/dev/null; do
    sum=0 now=0
    : >"$work/ticks.new"
    for e in $(engines_of "$1"); do
      read -r rss ticks <<EOF
$(awk '{ print $24 * 4, $14 + $15 }' "/proc/$e/stat" 2>/dev/null || echo "0 0")
EOF
      sum=$((sum + rss))
      echo "$e $ticks" >>"$work/ticks.new"
      before=$(awk -v e="$e" '$1 == e { print $2 }' "$work/ticks")
      [ -n "$before" ] && [ "$ticks" -gt "$before" ] && now=$((now + 1))
    done
    mv "$work/ticks.new" "$work/ticks"
    [ "$sum" -gt "$peak" ] && peak=$sum
    [ "$now" -gt "$busy" ] && busy=$now
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0)
    [ "${hwm:-0}" -gt "$own" ] && own=$hwm
    sleep 0.2
  done
  echo "$peak $own $busy" >"$2"
}

# how, folder of PDFs: converts the documents of $in once under GNU time,
# how being "mk-1" (one engine), "mk" (as it comes), "mk-report" (as it
# comes, with --report) or "soffice" (all files in one call); appends
# "wall cpu pdfs engines_mb mk_mb busy" to $work/<how>.
measure() {
  how=$1 pdfs=$2
  rm -rf "$pdfs" && mkdir -p "$pdfs"
  case $how in
    mk-1) set -- env XDG_CONFIG_HOME="$work/settings-1" "$mk" "$in/*.*" "$pdfs" false true ;;
    mk) set -- env XDG_CONFIG_HOME="$work/settings-Auto" "$mk" "$in/*.*" "$pdfs" false true ;;
    mk-report) set -- env XDG_CONFIG_HOME="$work/settings-Auto" "$mk" "--report=$work/report" \
      "$in/*.*" "$pdfs" false true ;;
    soffice) set -- soffice -env:UserInstallation="file://$work/profile" --headless --convert-to \
      pdf --outdir "$pdfs" "$in"/* ;;
  esac
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 &
  timer=$!
  echo "0 0 0" >"$work/memory"
  if [ "$how" != soffice ]; then
    pid=
    while [ -z "$pid" ] && kill -0 "$timer" 2>/dev/null; do pid=$(pgrep -P "$timer" || true); done
    [ -n "$pid" ] && sample "$pid" "$work/memory"
  fi
  wait "$timer" || true
  # A command that ended with a failure has a line before the figures.
  set -- $(tail -n 1 "$work/time")
  read -r engines own busy <"$work/memory"
  [ "$how" = soffice ] && engines=$4
  echo "$1 $(awk -v u="$2" -v s="$3" 'BEGIN { print u + s }') $(find "$pdfs" -name '*.pdf' | wc -l)" \
    "$((engines / 1024)) $((own / 1024)) $busy" >>"$work/$how"
}

median() {  # file, column: the median of the column
  awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# label, how, documents: one line of medians.
line() {
  wall=$(median "$work/$2" 1) cpu=$(median "$work/$2" 2)
  awk -v l="$1" -v n="$3" -v w="$wall" -v c="$cpu" -v p="$(median "$work/$2" 3)" \
    -v e="$(median "$work/$2" 4)" -v o="$(median "$work/$2" 5)" -v b="$(median "$work/$2" 6)" \
    -v how="$2" 'BEGIN {
      memory = how == "soffice" ? sprintf("largest process %d MB", e) \
                                : sprintf("mk %d MB, engines %d MB, %d converting at once", o, e, b)
      printf "%-34s %7.2f s %6.3f s/doc  CPU %7.2f s  %3d/%d PDFs  peak: %s\n", l, w, w / n, c, p, n, memory
    }'
}

ratio() {  # label, how, how: the ratio of their median wall and CPU seconds
  awk -v l="$1" -v a="$(median "$work/$2" 1)" -v b="$(median "$work/$2" 2)" \
    -v c="$(median "$work/$3" 1)" -v d="$(median "$work/$3" 2)" \
    'BEGIN { printf "  %-32s wall %.2f  CPU %.2f\n", l, a / c, b / d }'
}

# set label, documents, whether to also run with --report: the runs of one
# set, in turn, then its medians and ratios.
bench_set() {
  label=$1 count=$2 report=$3
  hows="mk-1 mk soffice"
  [ "$report" = yes ] && hows="$hows mk-report"
  for how in $hows; do rm -f "$work/$how"; done
  i=0
  while [ "$i" -lt "$runs" ]; do
    for how in $hows; do measure "$how" "$work/out-$how"; done
    i=$((i + 1))
  done
  echo "$label ($runs runs each, medians):"
  line "soffice --convert-to pdf, one call" soffice "$count"
  line "mk, Engines=1" mk-1 "$count"
  line "mk, Engines=Auto ($(engines_auto) here)" mk "$count"
  [ "$report" = yes ] && line "mk, Engines=Auto, --report" mk-report "$count"
  ratio "mk Auto / mk Engines=1" mk mk-1
  ratio "mk Engines=1 / soffice" mk-1 soffice
  ratio "mk Auto / soffice" mk soffice
  [ "$report" = yes ] && ratio "mk --report / mk" mk-report mk
  return 0
}

engines_auto() {  # what Engines=Auto gives on this machine, before the documents bound it
  awk -v c="$(nproc)" '/^MemAvailable/ { m = int($2 / 1048576); print (m < c ? (m < 1 ? 1 : m) : c) }' \
    /proc/meminfo
}

# A profile that soffice has used before, as a person's would be.
mkdir -p "$work/warm"
cp samples/Readme.txt "$work/warm/"
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf \
  --outdir "$work/warm" "$work/warm/Readme.txt" >/dev/null 2>&1 || true

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"

in=$work/in15
small "$in"
bench_set "15 small documents (docx, xlsx, pptx)" 15 yes

in=$work/in100
mixed "$in" 100
bench_set "100 documents, the samples of every type in turn" 100 no

if [ -d "$corpus/docs" ]; then
  in=$work/inreal
  real_world "$in"
  bench_set "$(ls "$in" | wc -l) real-world documents of the corpus" "$(ls "$in" | wc -l)" no
fi
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
