#!/bin/bash
# mk.exe cut short while the office engine hangs in a call (the fake server
# blocks in "loadComponentFromURL"): by SIGINT to its Wine process, which
# reaches its console handler as Ctrl+C, and by the watchdog of a batch. Each
# time it writes its message, terminates the engine processes named "mkL.bin"
# (their launcher "mkL.exe" runs, and is left running) and ends with code 0.
# Usage: engine_stop_test.sh MK_EXE FAKE_SERVER_DLL IDLE_EXE
set -u
set -m  # background jobs keep SIGINT (a shell without job control ignores it there)
mk=$1 dll=$2 idle=$3
source "$(dirname "$0")/wine_env.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    { kill -KILL "$pid" && wait "$pid"; } 2>/dev/null
  done
  timeout 60 wine regsvr32 /u /s "$(winpath "$dll")" >/dev/null 2>&1
  reset_appdata
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

# Waits up to $2 seconds for process $1 to end; its exit code, or 255.
wait_for_end() {
  local pid=$1 seconds=$2
  for ((i = 0; i < seconds * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      return $?
    fi
    sleep 0.1
  done
  return 255
}

mkdir -p "$work/cfg/MorvikMaker"
echo "not a real document" >"$work/doc.odt"
set_appdata "$work/cfg"
timeout 60 wine regsvr32 /s "$(winpath "$dll")" >/dev/null 2>&1 || fail "cannot register the fake server"
cp "$idle" "$work/mkL.exe"
cp "$idle" "$work/mkL.bin"
wine "$work/mkL.exe" 120 </dev/null >/dev/null 2>&1 &
exe_pid=$!
pids+=("$exe_pid")
cd "$work"

# start_mk SETTINGS ARG...: starts mk.exe and an engine stand-in; sets mk_pid
# and bin_pid.
start_mk() {
  printf '%b' "$1" >"$work/cfg/MorvikMaker/mk.ini"
  shift
  wine "$work/mkL.bin" 120 </dev/null >/dev/null 2>&1 &
  bin_pid=$!
  MK_FAKE_SERVER_HANG=loadComponentFromURL wine "$mk" "$@" </dev/null >out.bin 2>err.txt &
  mk_pid=$!
  pids+=("$bin_pid" "$mk_pid")
}

# expect_stop MESSAGE: mk.exe ends with 0 and its output ends with the
# progress text and MESSAGE; the engine stand-in is gone, its launcher not.
expect_stop() {
  local message=$1 code
  wait_for_end "$mk_pid" 30
  code=$?
  [ "$code" = 0 ] || fail "mk.exe ended with $code, not 0: $(cat out.bin err.txt)"
  printf 'to PDF\r\n%s\r\n' "$message" >expected.bin
  tail -c "$(stat -c %s expected.bin)" out.bin | cmp -s - expected.bin || fail "the output ends otherwise:
$(od -c out.bin)"
  wait_for_end "$bin_pid" 10
  code=$?
  [ "$code" = 0 ] || fail "mkL.bin was not terminated with code 0 (got $code)"
  kill -0 "$exe_pid" 2>/dev/null || fail "mkL.exe was terminated too"
}

# Ctrl+C during a single-file conversion.
start_mk "" doc.odt
for ((i = 0; i < 600; i++)); do
  grep -q "to PDF" out.bin && break
  kill -0 "$mk_pid" 2>/dev/null || fail "mk.exe ended before its conversion began: $(cat out.bin err.txt)"
  sleep 0.1
done
grep -q "to PDF" out.bin || fail "mk.exe never began its conversion"
sleep 0.5  # mk.exe now waits in the hung call
kill -INT "$mk_pid"
expect_stop "Conversion aborted! The progam will be terminated, please wait..."

# The watchdog of a batch, after 300 ms.
start_mk '[MORVIK_SETTINGS]\r\nTimeout=300\r\n' "$(winpath "$work")\\*.odt"
expect_stop "ERROR: Conversion Timeout reached! - mk terminates, now!"
echo "engine stop: 2 passed, 0 failed"
