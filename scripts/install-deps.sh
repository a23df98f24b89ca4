#!/bin/sh
# Installs the Debian 12 packages that building, running and testing mk need.
# Safe to run again: apt-get skips what is already there.
set -eu

core="cmake g++ make pkg-config libgtest-dev libqpdf-dev nlohmann-json3-dev libpoppler-cpp-dev"
office="libreoffice-core-nogui libreoffice-writer-nogui libreoffice-calc-nogui \
libreoffice-impress-nogui libreoffice-draw-nogui libreoffice-dev"
check="poppler-utils qpdf groff-base lintian"
# The previews and the sheet of a run: their pictures are read back, and the
# sheet is opened in a real browser.
view="zlib1g-dev chromium"
# Many cores or machines: the recipes in the README and their test.
parallel="parallel jq"
# The benchmark's floor beside the engine service: a minimal client of a
# running office, in the office's own Python binding.
bench="python3-uno"
fonts="fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea"
windows="g++-mingw-w64-x86-64 wine"
fuzz="clang libclang-rt-14-dev"

packages="$core $office $check $view $fonts $parallel $bench $fuzz"
if [ "${MK_WITH_WINDOWS:-1}" = 1 ]; then
  packages="$packages $windows"
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
