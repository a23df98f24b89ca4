#!/bin/sh
# Installs the Debian 12 packages that building, running and testing mk need.
# Safe to run again: apt-get skips what is already there.
set -eu

core="cmake g++ make pkg-config libgtest-dev libqpdf-dev nlohmann-json3-dev libpoppler-cpp-dev"
# The scripts compile through it: the test command's builds share what they
# compile alike, and a second run recompiles nothing it has compiled before.
cache="ccache"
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
# The engine service's tests run calls under a locale other than the
# service's: the German one, generated below.
locales="locales"

packages="$core $cache $office $check $view $fonts $parallel $bench $fuzz $locales"
if [ "${MK_WITH_WINDOWS:-1}" = 1 ]; then
  packages="$packages $windows"
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ -n "$missing" ]; then
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-*8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
