#!/bin/bash
# Cross-builds mk.exe and its tests with mingw-w64 and runs them under Wine, in
# a Wine prefix of its own under the build folder. Installs nothing itself
# (scripts/install-deps.sh does) and leaves no Wine process behind.
set -euo pipefail
cd "$(dirname "$0")/.."
. ./scripts/builds.sh
root=$(pwd)
build="$root/$(mk_build_dir win32)"

# The Linux mk whose output mk.exe must match byte for byte: the plain Linux
# build's. With --build-only, mk.exe and its tests are built and nothing
# else is done: the plain build may be building at the same time.
linux="$root/$(mk_build_dir linux)"
if [ "${1:-}" != --build-only ]; then
  mk_configure "$linux" >/dev/null
  mk_build "$linux" mk
fi

mk_configure_for_tests "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DMK_LINUX_MK="$linux/mk"
mk_build "$build"
[ "${1:-}" != --build-only ] || exit 0

export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
trap 'timeout 60 wineserver -k >/dev/null 2>&1 || true' EXIT

# Wine's background processes must not hold ctest's output pipes: start the
# server and the prefix with detached streams, and keep one Wine process up
# for the whole run.
mkdir -p "$WINEPREFIX"
timeout 60 wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wineboot </dev/null >/dev/null 2>&1
timeout 3600 wine "$build/testing/win32/mk_idle.exe" 3600 </dev/null >/dev/null 2>&1 &

ctest --test-dir "$build" --output-on-failure -j "$MK_JOBS" --timeout 300

# The Windows package: mk.exe with the README, the licence and the example settings file.
rm -f "$build"/mk-*-win64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
version=$(sed -n 's/^project(mk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip="$build/mk-$version-win64.zip"
contents=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
expected="mk-$version-win64/LICENSE mk-$version-win64/README.md mk-$version-win64/mk.exe mk-$version-win64/mk.ini.example "
if [ "$contents" != "$expected" ]; then
  echo "$zip holds: $contents" >&2
  echo "instead of: $expected" >&2
  exit 1
fi
echo "$(basename "$zip"): $contents"
