#!/bin/bash
# Runs a Windows program of the build under Wine: the emulator through which
# ctest runs the Windows tests. Never longer than MK_WINE_TIMEOUT seconds.
#
# Now and then Wine fails to start a program at all: it ends at once, having
# printed nothing. Such a run is started once more; a program that printed
# anything, or succeeded, is never run twice.
: "${WINEDEBUG:=-all}"
export WINEDEBUG
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  timeout -k 10 "${MK_WINE_TIMEOUT:-300}" wine "$@" >"$out" 2>"$err"
  code=$?
  if [ "$code" = 0 ] || [ -s "$out" ] || [ "$attempt" = 2 ]; then
    break
  fi
  echo "run_under_wine: $1 ended with $code before printing anything; starting it once more" >&2
done
cat "$out"
cat "$err" >&2
exit "$code"
