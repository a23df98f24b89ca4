#!/bin/sh
# Installs what is missing, builds, and runs every test, one phase after the
# other (doc/building.md says what each phase catches): the Linux build, the
# Linux build under the address and undefined-behaviour sanitizers, the fuzz
# targets for a fixed number of runs, the thread-sanitizer build of the code
# that runs threads of its own, the Debian package installed and removed on
# this machine, and the Windows build under Wine. Some builds are compiled
# beside the office tests of an earlier phase (see beside). At the end,
# passed or not, it prints how long each phase took.
set -eu
cd "$(dirname "$0")/.."

times=$(mktemp "${TMPDIR:-/tmp}/mk-test-times.XXXXXX")
started=$(date +%s)
besides=""
report() {
  status=$?
  for name in $besides; do
    eval "pid=\$beside_$name"
    [ -z "$pid" ] || kill -- "-$pid" 2>/dev/null || true
    rm -f "$times.$name"
  done
  echo
  echo "Phase times:"
  cat "$times"
  printf '  %-18s %5d s\n' total "$(($(date +%s) - started))"
  rm -f "$times"
  [ "$status" -ne 0 ] || echo "All tests passed."
  exit "$status"
}
trap report EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# phase NAME COMMAND...: runs the command and notes its seconds, and whether
# it failed; a failed phase ends the test command.
phase() {
  name=$1
  shift
  echo "== $name: $*"
  begin=$(date +%s)
  status=0
  "$@" || status=$?
  seconds=$(($(date +%s) - begin))
  if [ "$status" -eq 0 ]; then
    printf '  %-18s %5d s\n' "$name" "$seconds" >>"$times"
  else
    printf '  %-18s %5d s  failed (exit %d)\n' "$name" "$seconds" "$status" >>"$times"
    exit "$status"
  fi
}

# beside NAME COMMAND...: a build that a later phase needs, started now in
# the background, at one job and at a lower priority: the office tests of the
# phase that runs meanwhile, one at a time, leave a core mostly idle. Its
# output is dropped; the later phase builds again what is missing and shows
# what fails. It runs in a process group of its own, which the end of the
# test command ends if it still runs. after NAME waits for it and notes its
# seconds.
beside() {
  name=$1
  shift
  setsid -w sh -c 'out=$1
    shift
    begin=$(date +%s)
    MK_JOBS=1 nice -n 10 timeout 3600 "$@" >/dev/null 2>&1 || true
    echo $(($(date +%s) - begin)) >"$out"' sh "$times.$name" "$@" &
  eval "beside_$name=\$!"
  besides="$besides $name"
}
after() {
  eval "pid=\$beside_$1"
  wait "$pid" || true
  eval "beside_$1="
  printf '  %-18s %5s s  beside the phases before\n' "build of $1" \
    "$(cat "$times.$1" 2>/dev/null || echo '?')" >>"$times"
  rm -f "$times.$1"
}

phase deps ./scripts/install-deps.sh
# Each office test runs once: in the sanitizer build if it is labelled
# office_sanitized, in the plain build otherwise.
beside windows ./scripts/test-windows.sh --build-only
phase linux ./scripts/test-linux.sh --office-once
beside tsan_fuzz sh -c './scripts/test-tsan.sh --build-only && ./scripts/fuzz-build.sh'
phase sanitize ./scripts/test-sanitize.sh
after tsan_fuzz
phase fuzz ./scripts/test-fuzz.sh
phase tsan ./scripts/test-tsan.sh
phase package ./scripts/test-package.sh
after windows
phase windows ./scripts/test-windows.sh
