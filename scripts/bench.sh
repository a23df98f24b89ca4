#!/bin/sh
# Measures what a document costs: mk beside the office suite's own converter
# (`soffice --convert-to pdf`, all files in one call) on the same files, in
# one run, for three sets of documents:
#   - 15 small documents (5 each of docx, xlsx, pptx);
#   - a batch of 100 documents, the samples of every type in turn;
#   - the real-world documents of the corpus, when it is at hand;
#   - the previews and the sheet (--previews, --sheet): the 15 small documents
#     and the 100 of every type with and without them, and 1,000 documents
#     with them once, for mk's own peak memory;
#   - the engine service (mk --serve): one small document in one call beside
#     soffice and beside the floor (a minimal client of an office that
#     already runs, in the office's Python binding), 20 single-file calls
#     started at once with and without the service, and the 15 small
#     documents in one call on the service.
# For each set it runs, in turn and at least three times over (MK_BENCH_RUNS),
# mk with one engine (Engines=1), mk as it comes (the automatic number of
# engines), and soffice in one call; the small set also runs mk without
# --report, for the cost of the record. It prints the median of each: wall
# and CPU seconds (user + system, engines included), the PDFs written, the
# peak memory (mk's own, and its engines' together; for soffice its largest
# process), the most engines that converted at one moment, and the ratios.
# Each mk run writes its record, and from the record's seconds comes the
# machine's bound for that run: the larger of the documents' seconds summed
# and divided by the engines, and the longest document. No schedule of the
# documents ends before it; the wall time over the bound says how much more
# the run took (with one engine, the time between documents). At the end,
# the goals side by side, each figure beside its goal, met or missed.
# Usage: scripts/bench.sh [build folder with mk, default build]
#        MK_CORPUS_REAL=<corpus folder> (default: ../shared/corpus-real)
#        MK_BENCH_RUNS=<runs of each, at least 3>
#        MK_BENCH_KEEP=1 keeps the work folder (records, PDFs, figures of each run)
#        MK_BENCH_SETS=<some of: small mixed real view service> (default all)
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
sets=" ${MK_BENCH_SETS:-small mixed real view service} "
wanted() { case $sets in *" $1 "*) return 0 ;; esac; return 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mk-bench.XXXXXX")
[ -n "${MK_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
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

# The bound of the run whose record is $1, for $2 engines: "bound longest",
# from the documents' own seconds (the record's closing line is the run's; a
# line may follow blanks).
bound() {
  awk -v engines="$2" '/^ *\{"source":/ && match($0, /"seconds":[0-9.]+/) {
      s = substr($0, RSTART + 10, RLENGTH - 10) + 0
      sum += s
      if (s > longest) longest = s
    }
    END { b = sum / engines; printf "%.3f %.3f\n", (b > longest ? b : longest), longest }' "$1"
}

# how, folder of PDFs: converts the documents of $in once under GNU time,
# how being "mk-1" (one engine), "mk" (as it comes), "mk-no-record" (as it
# comes, without --report), "mk-view" (as it comes, with --previews and
# --sheet), "mk-sheet" (as it comes, with --sheet alone) or "soffice" (all
# files in one call); appends
# "wall cpu pdfs engines_mb mk_mb busy bound wall/bound" to $work/<how>
# (the bound and its ratio 0 where there is no record).
measure() {
  how=$1 pdfs=$2
  rm -rf "$pdfs" "$work/record" && mkdir -p "$pdfs"
  # The engines the run uses: Auto's number is taken as the run starts.
  engines=1
  case $how in mk | mk-view | mk-sheet) engines=$(engines_auto) && [ "$engines" -gt "$count" ] && engines=$count ;; esac
  case $how in
    # The call's own engines, whether or not an engine service runs.
    mk-1) set -- env MK_OWN_ENGINES=1 XDG_CONFIG_HOME="$work/settings-1" "$mk" \
      "--report=$work/record" "$in/*.*" "$pdfs" false true ;;
    mk) set -- env MK_OWN_ENGINES=1 XDG_CONFIG_HOME="$work/settings-Auto" "$mk" \
      "--report=$work/record" "$in/*.*" "$pdfs" false true ;;
    mk-no-record) set -- env MK_OWN_ENGINES=1 XDG_CONFIG_HOME="$work/settings-Auto" "$mk" \
      "$in/*.*" "$pdfs" false true ;;
    mk-view)
      rm -rf "$work/previews" && mkdir -p "$work/previews"
      set -- env MK_OWN_ENGINES=1 XDG_CONFIG_HOME="$work/settings-Auto" "$mk" \
        "--report=$work/record" "--previews=$work/previews" "--sheet=$work/sheet.html" \
        "$in/*.*" "$pdfs" false true
      ;;
    mk-sheet)
      set -- env MK_OWN_ENGINES=1 XDG_CONFIG_HOME="$work/settings-Auto" "$mk" \
        "--report=$work/record" "--sheet=$work/sheet.html" "$in/*.*" "$pdfs" false true
      ;;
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
  read -r engines_kb own busy <"$work/memory"
  [ "$how" = soffice ] && engines_kb=$4
  wall=$1 cpu=$(awk -v u="$2" -v s="$3" 'BEGIN { print u + s }')
  limit="0 0"
  [ -s "$work/record" ] && limit=$(bound "$work/record" "$engines")
  echo "$wall $cpu $(find "$pdfs" -name '*.pdf' | wc -l) $((engines_kb / 1024)) $((own / 1024))" \
    "$busy $(awk -v w="$wall" -v l="$limit" 'BEGIN { split(l, b, " ")
      printf "%.3f %.3f", b[1], (b[1] > 0 ? w / b[1] : 0) }')" >>"$work/$how"
}

median() {  # file, column: the median of the column
  awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# label, how, documents: one line of medians.
line() {
  wall=$(median "$work/$2" 1) cpu=$(median "$work/$2" 2)
  awk -v l="$1" -v n="$3" -v w="$wall" -v c="$cpu" -v p="$(median "$work/$2" 3)" \
    -v e="$(median "$work/$2" 4)" -v o="$(median "$work/$2" 5)" -v b="$(median "$work/$2" 6)" \
    -v bound="$(median "$work/$2" 7)" -v over="$(median "$work/$2" 8)" -v how="$2" 'BEGIN {
      memory = how == "soffice" ? sprintf("largest process %d MB", e) \
                                : sprintf("mk %d MB, engines %d MB, %d converting at once", o, e, b)
      limit = bound > 0 ? sprintf("  bound %7.2f s, wall/bound %.2f", bound, over) : ""
      printf "%-34s %7.2f s %6.3f s/doc  CPU %7.2f s  %3d/%d PDFs%s  peak: %s\n", l, w, w / n, c, p, n,
        limit, memory
    }'
}

ratio() {  # label, how, how: the ratio of their median wall and CPU seconds
  awk -v l="$1" -v a="$(median "$work/$2" 1)" -v b="$(median "$work/$2" 2)" \
    -v c="$(median "$work/$3" 1)" -v d="$(median "$work/$3" 2)" \
    'BEGIN { printf "  %-32s wall %.2f  CPU %.2f\n", l, a / c, b / d }'
}

# label, figure, goal: a line of the goals, the figure at most the goal.
goal() {
  awk -v l="$1" -v f="$2" -v g="$3" 'BEGIN {
    printf "  %-52s %5.2f  goal at most %.2f  %s\n", l, f, g,
      (f <= g ? "met" : sprintf("missed by %.2f", f - g))
  }' >>"$work/goals"
}

# The median wall time of how $1 over that of how $2.
wall_ratio() {
  awk -v a="$(median "$work/$1" 1)" -v b="$(median "$work/$2" 1)" 'BEGIN { print a / b }'
}

# set label, documents, whether to also run without --report: the runs of
# one set, in turn, then its medians and ratios.
bench_set() {
  label=$1 count=$2 report=$3
  hows="mk-1 mk soffice"
  [ "$report" = yes ] && hows="$hows mk-no-record"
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
  [ "$report" = yes ] && line "mk, Engines=Auto, no --report" mk-no-record "$count"
  ratio "mk Auto / mk Engines=1" mk mk-1
  ratio "mk Engines=1 / soffice" mk-1 soffice
  ratio "mk Auto / soffice" mk soffice
  [ "$report" = yes ] && ratio "mk / mk without --report" mk mk-no-record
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
: >"$work/goals"
if wanted small; then
  bench_set "15 small documents (docx, xlsx, pptx)" 15 yes
  cp "$work/soffice" "$work/soffice15"
  goal "15 small documents: mk / soffice (no engine service)" "$(wall_ratio mk soffice)" 0.3
fi

if wanted mixed; then
  in=$work/in100
  mixed "$in" 100
  bench_set "100 documents, the samples of every type in turn" 100 no
  goal "100 documents: mk Engines=1 / soffice" "$(wall_ratio mk-1 soffice)" 0.9
fi

if wanted real && [ -d "$corpus/docs" ]; then
  in=$work/inreal
  real_world "$in"
  bench_set "$(ls "$in" | wc -l) real-world documents of the corpus" "$(ls "$in" | wc -l)" no
  goal "real-world documents: mk / soffice" "$(wall_ratio mk soffice)" 0.45
  goal "real-world documents: mk wall / bound" "$(median "$work/mk" 8)" 1.15
fi

# --- the previews and the sheet ----------------------------------------------

# set label, documents: mk as it comes with and without --previews and
# --sheet, in turn, then their medians and the ratio of their wall times.
view_set() {
  label=$1 count=$2
  rm -f "$work/mk" "$work/mk-view"
  i=0
  while [ "$i" -lt "$runs" ]; do
    for how in mk mk-view; do measure "$how" "$work/out-$how"; done
    i=$((i + 1))
  done
  echo "$label, with and without the previews and the sheet ($runs runs each, medians):"
  line "mk, Engines=Auto" mk "$count"
  line "mk, Engines=Auto, --previews --sheet" mk-view "$count"
  ratio "with / without" mk-view mk
}

if wanted view; then
  in=$work/in15 count=15
  view_set "15 small documents" 15
  goal "15 small documents: with --previews --sheet / without" "$(wall_ratio mk-view mk)" 1.15
  in=$work/in100 count=100
  [ -d "$in" ] || mixed "$in" 100
  view_set "100 documents of every type" 100
  goal "100 documents: with --previews --sheet / without" "$(wall_ratio mk-view mk)" 1.15
  # Once each: with previews (the sheet links them), and with the sheet
  # alone (the sheet holds small pictures itself).
  in=$work/in1000 count=1000
  mixed "$in" 1000
  echo "1,000 documents of every type, once each:"
  for how in mk-view mk-sheet; do
    rm -f "$work/$how"
    measure "$how" "$work/out-$how"
    line "mk, Engines=Auto, $( [ $how = mk-view ] && echo "--previews --sheet" || echo "--sheet")" \
      "$how" 1000
    echo "  the sheet $(($(wc -c <"$work/sheet.html") / 1024)) kB"
    goal "1,000 documents, $how: mk's own peak memory, MB / 40" \
      "$(awk -v m="$(median "$work/$how" 5)" 'BEGIN { print m / 40 }')" 1
    rm -rf "$work/out-$how"
  done
  echo "  $(ls "$work/previews" | wc -l) previews"
  rm -rf "$in"
fi

# --- the engine service -----------------------------------------------------

# Wall seconds of a command, appended to $work/$1.
timed() {
  file=$1
  shift
  /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time" >>"$work/$file"
}

# The resident memory, in kB, of processes $@ and of their engines.
memory_of() {
  for p in "$@"; do
    echo "$p"
    engines_of "$p"
  done | sort -u | while read -r p; do
    awk '/^VmRSS/ { print $2 }' "/proc/$p/status" 2>/dev/null
  done | awk '{ s += $1 } END { print s + 0 }'
}

# 20 single-file calls at once, each on its own copy of one document, with
# the environment $2 (MK_OWN_ENGINES=1 without the service): appends the wall
# seconds to $work/$1 and the peak memory (kB) of every call and its engines,
# and of the service and its engines when the calls use it, to
# $work/$1-memory.
twenty() {
  rm -rf "$work/out20" && mkdir -p "$work/out20"
  start=$(date +%s.%N)
  pids=
  for i in $(seq 1 20); do
    env "$2" XDG_CONFIG_HOME="$work/settings-Auto" XDG_RUNTIME_DIR="$runtime" \
      "$mk" "$work/in20/doc$i.docx" "$work/out20" >/dev/null 2>&1 &
    pids="$pids $!"
  done
  peak=0
  while [ -n "$(for p in $pids; do kill -0 "$p" 2>/dev/null && echo "$p"; done)" ]; do
    now=$(memory_of $pids)
    [ "$2" = MK_OWN_ENGINES=1 ] || now=$((now + $(memory_of "$service")))
    [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.1
  done
  # shellcheck disable=SC2086
  wait $pids
  awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f\n", e - s }' >>"$work/$1"
  echo "$peak" >>"$work/$1-memory"
}

if wanted service; then
  runtime=$work/runtime
  mkdir -p "$runtime" "$work/one" "$work/in20" "$work/out1"
  chmod 700 "$runtime"
  cp samples/Report.docx "$work/one/"
  for i in $(seq 1 20); do cp samples/Report.docx "$work/in20/doc$i.docx"; done
  XDG_CONFIG_HOME="$work/settings-Auto" XDG_RUNTIME_DIR="$runtime" "$mk" --serve \
    >"$work/serve.out" 2>"$work/serve.err" &
  service=$!
  while [ ! -S "$runtime/mk/service" ] && kill -0 "$service" 2>/dev/null; do sleep 0.05; done
  # The first call waits for the engines' warm start.
  XDG_CONFIG_HOME="$work/settings-Auto" XDG_RUNTIME_DIR="$runtime" "$mk" "$work/one/Report.docx" \
    "$work/out1" >/dev/null 2>&1
  sleep 1
  service_rest=$(memory_of "$service")

  # The floor: a new process of a minimal client of an office that runs.
  pipe="mk_bench_floor_$$"
  soffice -env:UserInstallation="file://$work/floor-profile" --headless --invisible --norestore \
    --accept="pipe,name=$pipe;urp;" >/dev/null 2>&1 &
  floor_office=$!
  cat >"$work/floor.py" <<'PY'
import sys
import time
import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p

pipe, source, pdf = sys.argv[1:4]
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext(
    "com.sun.star.bridge.UnoUrlResolver", local)
for attempt in range(600):
    try:
        context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except NoConnectException:
        time.sleep(0.1)
desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                        (prop("Hidden", True),))
document.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", "writer_pdf_Export"),))
document.close(True)
PY
  /usr/bin/python3 "$work/floor.py" "$pipe" "$work/one/Report.docx" "$work/out1/floor.pdf" \
    >/dev/null 2>&1 || true
  rm -f "$work/one-soffice" "$work/one-mk" "$work/one-floor" "$work/served15"
  i=0
  while [ "$i" -lt "$runs" ]; do
    timed one-soffice soffice -env:UserInstallation="file://$work/profile" --headless \
      --convert-to pdf --outdir "$work/out1" "$work/one/Report.docx"
    timed one-mk env XDG_CONFIG_HOME="$work/settings-Auto" XDG_RUNTIME_DIR="$runtime" "$mk" \
      "$work/one/Report.docx" "$work/out1" false true
    timed one-floor /usr/bin/python3 "$work/floor.py" "$pipe" "$work/one/Report.docx" \
      "$work/out1/floor.pdf"
    i=$((i + 1))
  done
  kill "$floor_office" 2>/dev/null || true
  wait "$floor_office" 2>/dev/null || true

  for f in twenty-own twenty-own-memory twenty-served twenty-served-memory; do rm -f "$work/$f"; done
  i=0
  while [ "$i" -lt "$runs" ]; do
    twenty twenty-own MK_OWN_ENGINES=1
    twenty twenty-served MK_OWN_ENGINES=0
    i=$((i + 1))
  done

  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/out15" && mkdir -p "$work/out15"
    timed served15 env XDG_CONFIG_HOME="$work/settings-Auto" XDG_RUNTIME_DIR="$runtime" "$mk" \
      "$work/in15/*.*" "$work/out15"
    i=$((i + 1))
  done
  [ -s "$work/soffice15" ] || {
    i=0
    while [ "$i" -lt "$runs" ]; do
      rm -rf "$work/out15s" && mkdir -p "$work/out15s"
      timed soffice15 soffice -env:UserInstallation="file://$work/profile" --headless \
        --convert-to pdf --outdir "$work/out15s" "$work/in15"/*
      i=$((i + 1))
    done
  }
  kill "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true

  echo "The engine service ($runs runs each, medians;" \
    "the service and its engines hold $((service_rest / 1024)) MB at rest):"
  printf '  one small document: soffice %.2f s, mk on the service %.3f s, the floor %.3f s\n' \
    "$(median "$work/one-soffice" 1)" "$(median "$work/one-mk" 1)" "$(median "$work/one-floor" 1)"
  printf '  20 calls at once: %.2f s without the service, %.2f s with it; peak %d MB and %d MB\n' \
    "$(median "$work/twenty-own" 1)" "$(median "$work/twenty-served" 1)" \
    "$(($(median "$work/twenty-own-memory" 1) / 1024))" \
    "$(($(median "$work/twenty-served-memory" 1) / 1024))"
  printf '  15 small documents in one call: soffice %.2f s, mk on the service %.2f s\n' \
    "$(median "$work/soffice15" 1)" "$(median "$work/served15" 1)"
  goal "one small document, warm service: mk / soffice" \
    "$(wall_ratio one-mk one-soffice)" 0.05
  goal "one small document, warm service: mk / the floor" "$(wall_ratio one-mk one-floor)" 1
  goal "20 calls at once: with the service / without" "$(wall_ratio twenty-served twenty-own)" 0.25
  goal "20 calls at once: peak memory / (engines at rest + 20 MB a call)" \
    "$(awk -v p="$(median "$work/twenty-served-memory" 1)" -v r="$service_rest" \
      'BEGIN { print p / (r + 20 * 20480) }')" 1
  goal "15 small documents, warm service: mk / soffice" "$(wall_ratio served15 soffice15)" 0.15
fi
echo "Goals (medians):"
cat "$work/goals"
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
