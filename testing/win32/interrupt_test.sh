#!/bin/bash
# SIGINT to the Wine process of mk.exe reaches its console handler as Ctrl+C:
# while the office engine hangs in a call, mk.exe writes its abort message,
# terminates the engine processes named "mkL.bin" (their launcher "mkL.exe"
# runs) and ends with exit code 0.
# Usage: interrupt_test.sh MK_EXE FAKE_SERVER_DLL IDLE_EXE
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
: >"$work/cfg/MorvikMaker/mk.ini"
echo "not a real document" >"$work/doc.odt"
set_appdata "$work/cfg"
timeout 60 wine regsvr32 /s "$(winpath "$dll")" >/dev/null 2>&1 || fail "cannot register the fake server"

cp "$idle" "$work/mkL.exe"
cp "$idle" "$work/mkL.bin"
wine "$work/mkL.exe" 120 </dev/null >/dev/null 2>&1 &
exe_pid=$!
wine "$work/mkL.bin" 120 </dev/null >/dev/null 2>&1 &
bin_pid=$!
pids+=("$exe_pid" "$bin_pid")

cd "$work"
MK_FAKE_SERVER_HANG=loadComponentFromURL wine "$mk" doc.odt </dev/null >out.bin 2>err.txt &
mk_pid=$!
pids+=("$mk_pid")

for ((i = 0; i < 600; i++)); do
  grep -q "to PDF" out.bin && break
  kill -0 "$mk_pid" 2>/dev/null || fail "mk.exe ended before its conversion began: $(cat out.bin err.txt)"
  sleep 0.1
done
grep -q "to PDF" out.bin || fail "mk.exe never began its conversion"
sleep 0.5  # mk.exe now waits in the hung call
kill -INT "$mk_pid"

wait_for_end "$mk_pid" 30
code=$?
[ "$code" = 0 ] || fail "mk.exe ended with $code, not 0"
expected=$(printf 'Convert doc.odt to PDF\r\nConversion aborted! The progam will be terminated, please wait...\r\n' | od -c)
actual=$(tail -c 91 out.bin | od -c)
[ "$expected" = "$actual" ] || fail "the output ends otherwise:
$(od -c out.bin)"

wait_for_end "$bin_pid" 10
code=$?
[ "$code" = 0 ] || fail "mkL.bin was not terminated with code 0 (got $code)"
kill -0 "$exe_pid" 2>/dev/null || fail "mkL.exe was terminated too"
echo "interrupt: passed"
