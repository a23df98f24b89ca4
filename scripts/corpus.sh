#!/bin/sh
# Runs mk over every file below a folder of documents, one file per run, and
# prints one line per document: its outcome, the pages of its PDF and the
# seconds it took; then a summary: converted, failed by cause, total time.
# With --compare, the office suite's own converter converts each document
# too, and its page count follows mk's on the line.
# Not part of the test command: the documents are not part of the project.
# Usage: scripts/corpus.sh [--compare] DIR [build folder with mk, default the plain build's]
set -eu
compare=false
if [ "${1:-}" = "--compare" ]; then
  compare=true
  shift
fi
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 [--compare] DIR [build folder]" >&2
  exit 2
fi
dir=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. ./scripts/builds.sh
build=${2:-$(mk_build_dir linux)}
if [ ! -x "$build/mk" ]; then
  mk_configure "$build" >/dev/null
  mk_build "$build" mk
fi
mk=$(cd "$build" && pwd)/mk

work=$(mktemp -d "${TMPDIR:-/tmp}/mk-corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/settings/MorvikMaker" "$work/out" "$work/office"
printf '[MORVIK_SETTINGS]\nActivateTimeout=False\n' >"$work/settings/MorvikMaker/mk.ini"

now() { date +%s.%N; }
pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }

# The office's own converter: the pages of its PDF, or "-" when it made none.
office_pages() {
  rm -rf "$work/office"/*
  timeout 300 soffice -env:UserInstallation="file://$work/profile" --headless \
    --convert-to pdf --outdir "$work/office" "$1" >/dev/null 2>&1 || true
  p=$(ls "$work/office"/*.pdf 2>/dev/null | head -n 1)
  if [ -n "$p" ]; then pages "$p"; else echo "-"; fi
}

results="$work/results"
: >"$results"
start=$(now)
find "$dir" -type f ! -name MANIFEST.tsv | LC_ALL=C sort | while IFS= read -r doc; do
  rm -rf "$work/out"/*
  t0=$(now)
  out=$(XDG_CONFIG_HOME="$work/settings" timeout 600 "$mk" "$doc" "$work/out" false true \
    2>/dev/null | tr -d '\r') || true
  t1=$(now)
  converted=$(printf '%s\n' "$out" | grep -c '\.\.\.done\.$' || true)
  error=$(printf '%s\n' "$out" | sed -n 's/^Error: //p' | head -n 1)
  if printf '%s\n' "$out" | grep -q 'is not a supported filetype\|Files must have a supported'; then
    outcome="unsupported"
  elif [ "$converted" -gt 0 ]; then
    pdf=$(ls "$work/out"/*.pdf 2>/dev/null | head -n 1)
    if [ -n "$pdf" ]; then outcome="done"; else outcome="done-without-pdf"; fi
  elif [ -n "$error" ]; then
    # The cause is the message without the paths it names.
    outcome="failed: $(printf '%s' "$error" | awk -v d="$doc" '{
      while ((i = index($0, d)) > 0) $0 = substr($0, 1, i - 1) "<doc>" substr($0, i + length(d))
      print }' | sed "s|$work/out/[^ ]*|<pdf>|g")"
  else
    outcome="no outcome"
  fi
  p="-"
  if [ "$outcome" = "done" ]; then p=$(pages "$pdf"); fi
  line=$(awk -v o="$outcome" -v p="$p" -v s="$t0" -v e="$t1" -v d="${doc#"$dir"/}" \
    'BEGIN { printf "%-8s %5s pages %7.2f s  %s", (o == "done" ? "done" : (o == "unsupported" ? "unsupp." : "FAILED")), p, e - s, d }')
  if $compare; then line="$line  [office: $(office_pages "$doc") pages]"; fi
  case "$outcome" in done | unsupported) ;; *) line="$line  ($outcome)" ;; esac
  echo "$line"
  echo "$outcome" >>"$results"
done
end=$(now)

echo
echo "Summary:"
echo "  converted:   $(grep -c '^done$' "$results" || true)"
echo "  unsupported: $(grep -c '^unsupported$' "$results" || true)"
echo "  failed:      $(grep -vc '^done$\|^unsupported$' "$results" || true)"
grep -v '^done$\|^unsupported$' "$results" | sort | uniq -c | sort -rn | sed 's/^/    /' || true
awk -v s="$start" -v e="$end" 'BEGIN { printf "  total time:  %.1f s\n", e - s }'
