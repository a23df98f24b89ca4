#!/bin/sh
# Installs what is missing, builds, and runs every test, one phase after the
# other (doc/building.md says what each phase catches): the Linux build, the
# Linux build under the address and undefined-behaviour sanitizers, the fuzz
# targets for a fixed number of runs, the thread-sanitizer build of the code
# that runs threads of its own, the Debian package installed and removed on
# this machine, and the Windows build under Wine. At the end, passed or not,
# it prints how long each phase took.
set -eu
cd "$(dirname "$0")/.."

times=$(mktemp "${TMPDIR:-/tmp}/mk-test-times.XXXXXX")
started=$(date +%s)
report() {
  status=$?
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

phase deps ./scripts/install-deps.sh
# Each office test runs once: in the sanitizer build if it is labelled
# office_sanitized, in the plain build otherwise.
phase linux ./scripts/test-linux.sh --office-once
phase sanitize ./scripts/test-sanitize.sh
phase fuzz ./scripts/test-fuzz.sh
phase tsan ./scripts/test-tsan.sh
phase package ./scripts/test-package.sh
phase windows ./scripts/test-windows.sh
