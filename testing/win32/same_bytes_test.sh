#!/bin/bash
# mk.exe prints the same bytes as the Linux mk for the front end's cases:
# help (/?, --help, -h), version, summary, destination and settings checks,
# missing and unsupported sources, batches that match nothing, a rejected
# setting. Both run in the
# same folder with relative paths and the same settings file; the Windows
# output has its "\" turned into "/" (paths aside), except the help text,
# which must match as it is. Names that Windows cannot have (a trailing dot,
# "?" or "*") are left out.
# Usage: same_bytes_test.sh LINUX_MK MK_EXE
set -u
linux_mk=$1 mk_exe=$2
source "$(dirname "$0")/wine_env.sh"

work=$(mktemp -d)
trap 'reset_appdata; rm -rf "$work"' EXIT
cfg="$work/cfg"
mkdir -p "$work/run/out" "$work/run/TRUE" "$work/run/folder.doc" "$work/run/sub"
cd "$work/run"
for f in file.doc a.xyz README a.PDF a.pdf notes sub/deep.doc; do echo x >"$f"; done
set_appdata "$cfg"

failures=0
passes=0

# check SETTINGS ARG...: SETTINGS is "none" or the text of mk.ini.
check() {
  local settings=$1
  shift
  rm -rf "$cfg"
  if [ "$settings" != none ]; then
    mkdir -p "$cfg/MorvikMaker"
    printf '%b' "$settings" >"$cfg/MorvikMaker/mk.ini"
  fi
  local win_args=()
  for arg in "$@"; do
    if [ "$arg" = "/?" ]; then win_args+=("$arg"); else win_args+=("${arg//\//\\}"); fi
  done

  XDG_CONFIG_HOME="$cfg" timeout 60 "$linux_mk" "$@" >"$work/linux.out" 2>"$work/linux.err"
  local linux_code=$?
  timeout 60 wine "$mk_exe" "${win_args[@]}" >"$work/win.raw" 2>"$work/win.err.raw"
  local win_code=$?
  if [ "${1-}" = "/?" ] || [ "${1-}" = "--help" ] || [ "${1-}" = "-h" ]; then
    cp "$work/win.raw" "$work/win.out"
  else
    tr '\\' '/' <"$work/win.raw" >"$work/win.out"
  fi
  tr '\\' '/' <"$work/win.err.raw" >"$work/win.err"

  if cmp -s "$work/linux.out" "$work/win.out" && cmp -s "$work/linux.err" "$work/win.err" &&
    [ "$linux_code" = "$win_code" ]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "DIFFERENT for mk $* (settings: $settings): exit $linux_code on Linux, $win_code on Windows"
    diff <(od -c "$work/linux.out") <(od -c "$work/win.out") | head -20
    diff <(od -c "$work/linux.err") <(od -c "$work/win.err") | head -10
  fi
}

check none "/?"
check none "/?" nowhere true
check none --help
check none -h a.doc
check none --version
check none -H
check none a.doc --help
check none
check none -?
check none a.doc
check none "*.doc" true
check none "*.doc" false true
check none "*.doc" true FALSE true
check none a.doc "" TRUE x
check none a.doc out TRUE False
check none a.doc out/ yes 1
check none a.doc TRUE true
check none a.doc none
check "" file.doc none true
check "" file.doc file.doc
check none a.doc folder.doc/
check "" ""
check "" none.doc
check "" folder.doc
check "" a.xyz
check "" a.PDF
check "" README
check '[MORVIK_SETTINGS]\r\nActivateTimeout=maybe\r\n' "*.doc"
check "" "*.*" false
check "" "none/*.doc" true
echo x >a.doc
check '[MORVIK_SETTINGS]\r\nActivateTimeout=maybe\r\n' "*.doc"
check '[MORVIK_SETTINGS]\r\nActivateTimeout=""\r\n' "*.doc"

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
